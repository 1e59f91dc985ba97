// The export dialog in the real window: a render to the end checked with ffprobe, and an ffmpeg
// that fails at once, whose error output shows verbatim.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { centreOf, doubleClick } from './pointer.mjs';
import { binary, ffmpeg, launch, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-export');
mkdirSync(shots, { recursive: true });
const typeInto = (title, ...keys) => promisify(execFile)(inputTool, ['keys', title, ...keys]);
const readProject = (path) => JSON.parse(readFileSync(path, 'utf8'));

async function openEditor(app, name) {
  const s = app.session;
  const media = join(app.home, 'media');
  mkdirSync(media, { recursive: true });
  await ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3',
    '-shortest', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', join(media, 'one.mp4'));
  await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x3060c0:size=640x480', '-frames:v', '1', join(media, 'photo.jpg'));
  const dir = join(app.home, 'projects');
  mkdirSync(dir, { recursive: true });
  const made = await s.call('invoke', 'project_new', { name, eventType: 'wedding', eventDate: '2026-06-01', principals: ['Ana', 'Ben'] });
  const path = join(dir, 'p.vorn');
  assert.equal((await s.call('invoke', 'project_save', { path, project: made.value })).ok, true);
  await s.waitFor(`return !!document.querySelector('input[type=email]')`);
  await s.typeText('input[type=email]', 'sim@example.org');
  await s.typeText('input[type=password]', 'anything');
  await s.pressKeys('Enter');
  await s.waitFor(`return !!document.querySelector('[aria-label=${JSON.stringify(name)}]')`, { what: 'the recent project' });
  await s.cmd('POST', `/element/${await s.find(`[aria-label=${JSON.stringify(name)}]`)}/click`, {});
  await s.waitFor(`return !!document.querySelector('[data-testid=editor]')`, { what: 'the editor' });
  await promisify(execFile)(inputTool, ['drop', '700', '450', join(media, 'one.mp4'), join(media, 'photo.jpg')]);
  await s.waitFor(`return document.querySelectorAll('[data-testid=media-tile]').length === 2`, { what: 'two tiles' });
  const ids = await s.execute(`return [...document.querySelectorAll('[data-testid=media-tile]')].map(t => t.dataset.mediaId)`);
  for (const id of ids) await doubleClick(s, await centreOf(s, `[data-media-id="${id}"]`));
  await s.waitFor(`return document.querySelectorAll('[data-testid=clip-block]').length === 2`, { what: 'two clips' });
  return { s, path };
}

async function startRender(s, outPath) {
  await s.clickButton('Export…');
  await s.waitFor(`return document.querySelectorAll('[data-preset]').length === 4`, { what: 'four presets' });
  const rows = await s.execute(`return [...document.querySelectorAll('[data-preset]')].map(r => r.innerText.replace(/\\s+/g, ' ').trim())`);
  await Promise.all([
    s.clickButton('Render…'),
    typeInto('Export', 'sleep:400', 'ctrl+a', `text:${outPath}`, 'sleep:400', 'Return-until-closed'),
  ]);
  return rows;
}

describe('export', { skip: realInput }, () => {
  let app;
  after(async () => app?.stop());

  test('a render to the end: Linux preset lines, progress never goes back, ffprobe agrees', async () => {
    app = await launch({ env: { VORN_DEV_SIM: '1' } });
    const { s } = await openEditor(app, 'Ana & Ben');
    await s.execute(`[...document.querySelectorAll('[role=tab]')].find(t => t.textContent === 'text').click()`);
    await s.clickButton('+ Caption');
    await s.waitFor(`return document.body.textContent.includes('Edit Caption')`, { what: 'the caption editor' });
    const out = join(app.home, 'out', 'film');
    mkdirSync(dirname(out), { recursive: true });
    const rows = await startRender(s, out);
    assert.deepEqual(rows, [
      'YouTube 1080p 1920×1080 · 30 fps · H.264 @ 8 Mbps · AAC 192k',
      'YouTube 4K 3840×2160 · 30 fps · H.264 @ 35 Mbps · AAC 192k',
      'Instagram / Reels 9:16 1080×1920 · 30 fps · H.264 @ 8 Mbps · AAC 192k',
      'ProRes 422 1080p (mastering) 1920×1080 · 30 fps · ProRes 422 · PCM 16-bit 1536k',
    ]);
    // Record every percentage shown until the end.
    await s.execute(`window.__pcts = []; const t = setInterval(() => {
      const p = document.querySelector('[data-testid=render-pct]'); if (p) window.__pcts.push(parseFloat(p.textContent));
      if (document.body.innerText.includes('✓ Render complete') || document.querySelector('[data-testid=render-error]')) clearInterval(t); }, 20);`);
    writeFileSync(join(shots, 'rendering.png'), await s.screenshot());
    await s.waitFor(`return document.body.innerText.includes('✓ Render complete') || !!document.querySelector('[data-testid=render-error]')`, { what: 'the end of the render', timeout: 120000 });
    writeFileSync(join(shots, 'done.png'), await s.screenshot());
    const err = await s.execute(`return document.querySelector('[data-testid=render-error]')?.textContent ?? null`);
    assert.equal(err, null);
    assert.equal(await s.execute(`return document.querySelector('[data-testid=render-out]').textContent`), `${out}.mp4`);
    const pcts = await s.execute('return window.__pcts');
    for (let i = 1; i < pcts.length; i++) assert.ok(pcts[i] >= pcts[i - 1], `went back: ${pcts}`);
    const probe = JSON.parse((await promisify(execFile)('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', `${out}.mp4`])).stdout);
    const v = probe.streams.find((x) => x.codec_type === 'video');
    const a = probe.streams.find((x) => x.codec_type === 'audio');
    assert.deepEqual([v.codec_name, v.width, v.height, v.r_frame_rate, a.codec_name], ['h264', 1920, 1080, '30/1', 'aac']);
    const last = await s.execute(`return [...window.vornDebug.lastEvents].reverse().find(e => e.event === 'render:progress')?.payload ?? null`);
    assert.ok(last && last.done && last.total_ms > 0, JSON.stringify(last));
    assert.ok(Math.abs(Number(v.duration) * 1000 - last.total_ms) <= 2000 / 30 + 1, `video ${v.duration} s, total ${last.total_ms} ms`);
    assert.ok(Math.abs(Number(a.duration) - Number(v.duration)) < 0.1, `audio ${a.duration} video ${v.duration}`);
    const decode = await promisify(execFile)('ffmpeg', ['-v', 'error', '-i', `${out}.mp4`, '-f', 'null', '-']);
    assert.equal(decode.stderr.trim(), '');
    await app.stop();
    app = null;
  });

  test('an ffmpeg that fails at once: its three lines verbatim, Render… still offered', async () => {
    const fake = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-export', 'failing-ffmpeg');
    writeFileSync(fake, '#!/bin/sh\necho "first line" >&2\necho "second: bad" >&2\necho "third line" >&2\nexit 1\n');
    chmodSync(fake, 0o755);
    app = await launch({ env: { VORN_DEV_SIM: '1', VORN_FFMPEG: fake } });
    const { s, path } = await openEditor(app, 'Fails');
    // The shell's existence check behind the replace question.
    assert.deepEqual(
      [await s.call('shell', 'path_exists', { path }), await s.call('shell', 'path_exists', { path: `${path}.nope` })].map((r) => r.value),
      [true, false],
    );
    assert.equal((await s.call('shell', 'path_exists', { path: 'relative.mp4' })).ok, false);
    await startRender(s, join(app.home, 'fail.mp4'));
    await s.waitFor(`return !!document.querySelector('[data-testid=render-error]')`, { what: 'the error box', timeout: 30000 });
    writeFileSync(join(shots, 'failed.png'), await s.screenshot());
    const text = await s.execute(`return document.querySelector('[data-testid=render-error]').textContent`);
    assert.match(text, /first line\nsecond: bad\nthird line/);
    assert.equal(await s.execute(`return [...document.querySelectorAll('button')].some(b => b.textContent === 'Render…' && !b.disabled)`), true);
  });
});
