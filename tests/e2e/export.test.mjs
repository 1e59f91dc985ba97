// The export dialog and the panels in the real window, signed in against a stand-in backend
// written here: a render to the end with the catalog bed, checked with ffprobe; number fields
// and the music slider read back from the project file; a 4K render that a backdrop click and
// Escape leave running and "Cancel render" stops cleanly; a photo moved away after import,
// named before any Export is offered; and an ffmpeg that fails at once, whose error output shows
// verbatim.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { centreOf, click, doubleClick, drag } from './pointer.mjs';
import { binary, ffmpeg, launch, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-export');
mkdirSync(shots, { recursive: true });
const run = promisify(execFile);
const typeInto = (title, ...keys) => run(inputTool, ['keys', title, ...keys]);
const readProject = (path) => JSON.parse(readFileSync(path, 'utf8'));

const ACCOUNT = { email: 'ana@example.org', password: 'correct horse battery' };
const BED = { id: 'bed-golden', name: 'Golden Hour', mood: 'romantic', duration_ms: 20000, version: 3, source: 'curated' };
// The bed is a 1 kHz tone; the clip's own sound is 440 Hz, so the bed can be heard apart.
const BED_HZ = 1000;

// The backend as far as this program needs it here: sign-in, token refresh, the bed list, one
// bed's detail and its file. Every request is recorded.
async function startStandInBackend(bedFile) {
  const requests = [];
  const tokens = new Set();
  let issued = 0;
  const bytes = readFileSync(bedFile);
  const server = createServer((rq, rs) => {
    let body = '';
    rq.on('data', (c) => (body += c));
    rq.on('end', () => {
      const url = new URL(rq.url, 'http://127.0.0.1');
      requests.push({ method: rq.method, path: url.pathname, query: url.search, auth: rq.headers.authorization ?? null });
      const json = (status, value) => {
        rs.writeHead(status, { 'content-type': 'application/json' });
        rs.end(JSON.stringify(value));
      };
      const fail = (status, message) => json(status, { error: { message } });
      const tokenPair = () => {
        issued += 1;
        const t = { access_token: `acc-${issued}`, refresh_token: `ref-${issued}`, expires_in: 900 };
        tokens.add(t.access_token);
        return t;
      };
      const signedIn = () => tokens.has((rq.headers.authorization ?? '').replace(/^Bearer /, ''));
      const route = `${rq.method} ${url.pathname}`;
      if (route === 'GET /api/v1/health') return json(200, { ok: true });
      if (route === 'POST /api/v1/auth/login') {
        let b = {};
        try {
          b = JSON.parse(body);
        } catch {
          /* answered below */
        }
        if (b.email !== ACCOUNT.email || b.password !== ACCOUNT.password) return fail(401, 'Invalid email or password.');
        return json(200, {
          user: { id: 'u-7', email: ACCOUNT.email, display_name: 'Ana', email_verified: true, twofa_enabled: false },
          tokens: tokenPair(),
        });
      }
      if (route === 'POST /api/v1/auth/refresh') return json(200, { tokens: tokenPair() });
      if (route === 'GET /api/v1/audio-bed') return signedIn() ? json(200, [BED]) : fail(401, 'Invalid or expired token');
      if (route === `GET /api/v1/audio-bed/${BED.id}`) {
        if (!signedIn()) return fail(401, 'Invalid or expired token');
        const { port } = server.address();
        return json(200, {
          ...BED, event_id: null, duration_bucket: null, size_bytes: bytes.length, mime_type: 'audio/mp4',
          download_url: `http://127.0.0.1:${port}/files/golden-hour.m4a`, expires_at: '2099-01-01T00:00:00Z',
        });
      }
      if (route === 'GET /files/golden-hour.m4a') {
        rs.writeHead(200, { 'content-type': 'audio/mp4', 'content-length': bytes.length });
        return rs.end(bytes);
      }
      fail(404, 'no such route');
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    base: `http://127.0.0.1:${server.address().port}/api/v1`,
    requests,
    stop: () => new Promise((r) => server.close(r)),
  };
}

async function openEditor(app, name, { email, password }) {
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
  await s.typeText('input[type=email]', email);
  await s.typeText('input[type=password]', password);
  await s.pressKeys('Enter');
  await s.waitFor(`return !!document.querySelector('[aria-label=${JSON.stringify(name)}]')`, { what: 'the recent project' });
  await s.cmd('POST', `/element/${await s.find(`[aria-label=${JSON.stringify(name)}]`)}/click`, {});
  await s.waitFor(`return !!document.querySelector('[data-testid=editor]')`, { what: 'the editor' });
  await run(inputTool, ['drop', '700', '450', join(media, 'one.mp4'), join(media, 'photo.jpg')]);
  await s.waitFor(`return document.querySelector('[data-testid=media-grid]')?.dataset.count === '2' && document.querySelectorAll('[data-testid=media-tile]').length === 2`, { what: 'two tiles' });
  const ids = await s.execute(`return [...document.querySelectorAll('[data-testid=media-tile]')].map(t => t.dataset.mediaId)`);
  for (const id of ids) await doubleClick(s, await centreOf(s, `[data-media-id="${id}"]`));
  await s.waitFor(`return document.querySelectorAll('[data-testid=clip-block]').length === 2`, { what: 'two clips' });
  return { s, path };
}

async function startRender(s, outPath, preset) {
  await s.clickButton('Export…');
  await s.waitFor(`return document.querySelectorAll('[data-preset]').length === 4`, { what: 'four presets' });
  const rows = await s.execute(`return [...document.querySelectorAll('[data-preset]')].map(r => r.innerText.replace(/\\s+/g, ' ').trim())`);
  if (preset) await s.click(`[data-preset="${preset}"]`);
  await Promise.all([
    s.clickButton('Render…'),
    typeInto('Export', 'sleep:400', 'ctrl+a', `text:${outPath}`, 'sleep:400', 'Return-until-closed'),
  ]);
  return rows;
}

const openTab = (s, name) => s.execute(`[...document.querySelectorAll('[role=tab]')].find(t => t.textContent === ${JSON.stringify(name)}).click()`);

// Waits until the project file on disk satisfies `check` (the autosave follows each edit).
async function onDisk(path, check, what, timeout = 10000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = readProject(path);
      if (check(last)) return last;
    } catch (e) {
      last = e.message;
    }
    await sleep(100);
  }
  throw new Error(`the file never showed ${what}: ${JSON.stringify(last)?.slice(0, 2000)}`);
}

// Replaces a number field's text as a user does (select all, type) and leaves it with `key`.
async function typeNumber(s, css, text, key = 'Tab') {
  await s.click(css);
  await s.pressKeys('Control+a', ...text.split(''), key);
}

// The processes below `pid`, with their command names, from /proc.
function descendants(pid) {
  const children = new Map();
  const names = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${d}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    const close = stat.lastIndexOf(')');
    names.set(Number(d), stat.slice(stat.indexOf('(') + 1, close));
    const ppid = Number(stat.slice(close + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(d));
  }
  const out = [];
  const todo = [...(children.get(pid) ?? [])];
  while (todo.length) {
    const p = todo.pop();
    out.push({ pid: p, name: names.get(p) });
    todo.push(...(children.get(p) ?? []));
  }
  return out;
}
const ffmpegsUnder = (pid) => descendants(pid).filter((p) => p.name === 'ffmpeg');

// Mean level in dB of the band around `hz`, over the whole file.
async function bandLevel(file, hz) {
  const { stderr } = await run('ffmpeg', ['-hide_banner', '-nostats', '-i', file, '-vn', '-af', `bandpass=f=${hz}:width_type=h:width=60,volumedetect`, '-f', 'null', '-']);
  const m = /mean_volume: (-?[\d.]+|-inf) dB/.exec(stderr);
  assert.ok(m, stderr);
  return m[1] === '-inf' ? -Infinity : Number(m[1]);
}

describe('export', { skip: realInput }, () => {
  describe('signed in against the stand-in backend', () => {
    let backend, app, s, path;
    before(async () => {
      const bedFile = join(shots, 'golden-hour.m4a');
      await ffmpeg('-f', 'lavfi', '-i', `sine=frequency=${BED_HZ}:duration=20`, '-c:a', 'aac', bedFile);
      backend = await startStandInBackend(bedFile);
      app = await launch({ env: { VORN_API_BASE: backend.base } });
      ({ s, path } = await openEditor(app, 'Ana & Ben', ACCOUNT));
    });
    after(async () => {
      await app?.stop();
      await backend?.stop();
    });

    test('a render to the end with the catalog bed: Linux preset lines, progress never goes back, ffprobe agrees', async () => {
      await openTab(s, 'text');
      await s.clickButton('+ Caption');
      await s.waitFor(`return document.body.textContent.includes('Edit Caption')`, { what: 'the caption editor' });
      // The catalog bed, dragged from the music panel onto the music row.
      await openTab(s, 'music');
      await s.waitFor(`return !!document.querySelector('[data-bed="${BED.id}"]')`, { what: 'the catalog bed' });
      assert.match(await s.execute(`return document.querySelector('[data-bed="${BED.id}"]').innerText`), /Golden Hour[\s\S]*romantic[\s\S]*0:20/);
      await drag(s, await centreOf(s, `[data-bed="${BED.id}"]`), await centreOf(s, '[data-testid=row-music]'));
      await onDisk(path, (p) => p.timeline.music_track[0]?.bed_id === BED.id, 'the bed on the music track');
      assert.ok(backend.requests.some((r) => r.path === '/api/v1/audio-bed' && r.auth === 'Bearer acc-1'), JSON.stringify(backend.requests));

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
      const probe = JSON.parse((await run('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', `${out}.mp4`])).stdout);
      const v = probe.streams.find((x) => x.codec_type === 'video');
      const a = probe.streams.find((x) => x.codec_type === 'audio');
      assert.deepEqual([v.codec_name, v.width, v.height, v.r_frame_rate, a.codec_name], ['h264', 1920, 1080, '30/1', 'aac']);
      const last = await s.execute(`return [...window.vornDebug.lastEvents].reverse().find(e => e.event === 'render:progress')?.payload ?? null`);
      assert.ok(last && last.done && last.total_ms > 0, JSON.stringify(last));
      assert.ok(Math.abs(Number(v.duration) * 1000 - last.total_ms) <= 2000 / 30 + 1, `video ${v.duration} s, total ${last.total_ms} ms`);
      assert.ok(Math.abs(Number(a.duration) - Number(v.duration)) < 0.1, `audio ${a.duration} video ${v.duration}`);
      const decode = await run('ffmpeg', ['-v', 'error', '-i', `${out}.mp4`, '-f', 'null', '-']);
      assert.equal(decode.stderr.trim(), '');
      // The bed came from the backend (its detail with the token, its file once, without) and is in the mix.
      const detail = backend.requests.filter((r) => r.path === `/api/v1/audio-bed/${BED.id}`);
      assert.ok(detail.length >= 1 && detail.every((r) => r.auth?.startsWith('Bearer acc-')), JSON.stringify(detail));
      const files = backend.requests.filter((r) => r.path === '/files/golden-hour.m4a');
      assert.equal(files.length, 1, JSON.stringify(backend.requests));
      assert.equal(files[0].auth, null);
      const level = await bandLevel(`${out}.mp4`, BED_HZ);
      assert.ok(level > -45, `the bed's band is at ${level} dB`);
      await s.clickButton('Done');
      await s.waitFor(`return !document.querySelector('[role=dialog]')`, { what: 'the dialog closed' });
    });

    test('panels: typed numbers keep what was typed, a slider drag is one undo step; all read back from the file', async () => {
      // Give the window the display's input focus (the save dialog may have left it elsewhere).
      await typeInto('Vorn Studio').catch(() => {});
      // The photo: in 1000 first, then 5000 into its out point.
      await click(s, await centreOf(s, '[data-testid=clip-block][data-idx="1"]'));
      await openTab(s, 'inspector');
      await s.waitFor(`return !!document.querySelector('#insp-out')`, { what: 'the inspector' });
      await typeNumber(s, '#insp-in', '1000');
      await onDisk(path, (p) => p.timeline.video_track[1].in_ms === 1000, 'in 1000');
      await typeNumber(s, '#insp-out', '5000');
      let p = await onDisk(path, (p) => p.timeline.video_track[1].out_ms === 5000, 'out 5000');
      assert.equal(p.timeline.video_track[1].in_ms, 1000);
      assert.equal(await s.execute(`return document.querySelector('#insp-out').value`), '5000');

      // The caption's duration. A click on a text block toggles its selection: click only when unselected.
      await openTab(s, 'text');
      if (!(await s.execute(`return !!document.querySelector('#fx-duration')`))) await click(s, await centreOf(s, '[data-testid=fx-block]'));
      await s.waitFor(`return !!document.querySelector('#fx-duration')`, { what: 'the caption fields' });
      // A caption starts at 3000 ms: move it off that with Enter first, then type 3000 and Tab.
      await typeNumber(s, '#fx-duration', '1500', 'Enter');
      await onDisk(path, (p) => p.timeline.fx_track[0].duration_ms === 1500, 'a caption of 1500 ms');
      await typeNumber(s, '#fx-duration', '3000');
      await onDisk(path, (p) => p.timeline.fx_track[0].duration_ms === 3000, 'a caption of 3000 ms');
      assert.equal(await s.execute(`return document.querySelector('#fx-duration').value`), '3000');

      // The bed again by double-click, then Volume slid to -3.5 dB and undone with Ctrl+Z.
      await openTab(s, 'music');
      await s.waitFor(`return !!document.querySelector('[data-bed="${BED.id}"]')`, { what: 'the catalog bed' });
      await doubleClick(s, await centreOf(s, `[data-bed="${BED.id}"]`));
      await s.waitFor(`return !!document.querySelector('input[aria-label=Volume]')`, { what: 'the Volume slider' });
      const before = readProject(path).timeline.music_track[0];
      assert.equal(before.bed_id, BED.id);
      await slideTo(s, 'input[aria-label=Volume]', '-3.5');
      assert.equal(await s.execute(`return document.querySelector('input[aria-label=Volume]').closest('label').innerText.includes('-3.5dB')`), true);
      p = await onDisk(path, (p) => p.timeline.music_track[0].volume_db === -3.5, 'volume -3.5');
      assert.equal(p.timeline.music_track[0].bed_id, BED.id);
      await s.pressKeys('Control+z');
      p = await onDisk(path, (p) => (p.timeline.music_track[0].volume_db ?? 0) === (before.volume_db ?? 0), 'the slide undone');
      assert.equal(p.timeline.music_track[0].bed_id, BED.id);
      // One step: the caption's and the photo's edits are still there.
      assert.equal(p.timeline.fx_track[0].duration_ms, 3000);
      assert.deepEqual([p.timeline.video_track[1].in_ms, p.timeline.video_track[1].out_ms], [1000, 5000]);
      await s.waitFor(`return document.querySelector('[data-testid=save-indicator]')?.textContent === 'All changes saved'`, { what: 'the save indicator' });
    });

    test('a 4K render of a longer project: backdrop click and Escape leave it running; Cancel render leaves nothing behind', async () => {
      // A minute of the held photo makes the render long enough to be caught midway.
      await click(s, await centreOf(s, '[data-testid=clip-block][data-idx="1"]'));
      await openTab(s, 'inspector');
      await s.waitFor(`return !!document.querySelector('#insp-out')`, { what: 'the inspector' });
      await typeNumber(s, '#insp-out', '61000', 'Enter');
      await onDisk(path, (p) => p.timeline.video_track[1].out_ms === 61000, 'a minute-long photo');

      const folder = join(app.home, 'out4k');
      mkdirSync(folder);
      await startRender(s, join(folder, 'long'), 'youtube_4k');
      await s.waitFor(`return !!document.querySelector('[data-testid=render-pct]')`, { what: 'the progress view' });
      const pid = app.pid();
      const end = Date.now() + 60000;
      while (ffmpegsUnder(pid).length === 0) {
        assert.ok(Date.now() < end, `no ffmpeg under the program: ${JSON.stringify(descendants(pid))}`);
        await sleep(100);
      }
      await s.waitFor(`return parseFloat(document.querySelector('[data-testid=render-pct]')?.textContent) > 0`, { what: 'some progress', timeout: 60000 });
      // Meanwhile the render writes only hidden names beside the output.
      const during = readdirSync(folder);
      assert.ok(during.length > 0 && during.every((n) => n.startsWith('.long.rendering-')), JSON.stringify(during));

      // A click on the backdrop, then Escape: the progress view stays and the render goes on.
      const panel = await s.execute(`const b = document.querySelector('[role=dialog]').getBoundingClientRect(); return [b.left, b.top]`);
      await click(s, [Math.max(5, Math.round(panel[0] / 2)), Math.max(5, Math.round(panel[1] / 2))]);
      await typeInto('Vorn Studio').catch(() => {});
      await s.pressKeys('Escape');
      await sleep(800);
      assert.equal(await s.execute(`return !!document.querySelector('[role=dialog] [data-testid=render-pct]')`), true);
      assert.equal(await s.execute(`return [...document.querySelectorAll('button')].some(b => b.textContent === 'Cancel render' && !b.disabled)`), true);
      assert.ok(ffmpegsUnder(pid).length > 0, 'the render stopped');
      writeFileSync(join(shots, 'rendering-4k.png'), await s.screenshot());

      await s.clickButton('Cancel render');
      await s.waitFor(`return document.querySelectorAll('[data-preset]').length === 4`, { what: 'the dialog back to idle' });
      const gone = Date.now() + 60000;
      for (;;) {
        const left = { ffmpeg: ffmpegsUnder(pid), files: readdirSync(folder) };
        if (left.ffmpeg.length === 0 && left.files.length === 0) break;
        assert.ok(Date.now() < gone, `left after cancel: ${JSON.stringify(left)}`);
        await sleep(100);
      }
      // The killed render's own end changes nothing on screen.
      await sleep(1500);
      assert.equal(await s.execute(`return document.querySelector('[data-testid=render-error]')?.textContent ?? null`), null);
      assert.equal(await s.execute(`return [...document.querySelectorAll('button')].some(b => b.textContent === 'Render…' && !b.disabled)`), true);
      assert.deepEqual(readdirSync(folder), []);
      assert.deepEqual(ffmpegsUnder(pid), []);
    });
  });

  test('a photo moved away after import: the dialog names it and offers no Export; the core says the same', async () => {
    const app = await launch({ env: { VORN_DEV_SIM: '1' } });
    try {
      const { s, path } = await openEditor(app, 'Moved', { email: 'sim@example.org', password: 'anything' });
      const p = await onDisk(path, (p) => p.media_pool.length === 2 && p.timeline.video_track.length === 2, 'the two clips');
      const photo = p.media_pool.find((m) => m.kind === 'photo');
      renameSync(photo.path, `${photo.path}.away`);
      await s.clickButton('Export…');
      await s.waitFor(`return !!document.querySelector('[data-testid=render-missing]')`, { what: 'the missing-file warning' });
      await s.waitFor(`return document.querySelectorAll('[data-preset]').length === 4`, { what: 'four presets' });
      const said = 'photo.jpg is missing — put the file back at its place or remove its clip';
      assert.equal(await s.execute(`return document.querySelector('[data-testid=render-missing]').innerText.trim()`), said);
      assert.equal(await s.execute(`return [...document.querySelectorAll('button')].find(b => b.textContent === 'Render…').disabled`), true);
      writeFileSync(join(shots, 'missing-photo.png'), await s.screenshot());
      // The render itself refuses at once with the same sentence, before any ffmpeg.
      const out = join(app.home, 'moved.mp4');
      const r = await s.call('invoke', 'render_start', { req: { project: readProject(path), preset_id: 'youtube_1080p', out_path: out } });
      assert.equal(r.ok, false);
      assert.equal(r.error, said);
      assert.deepEqual(ffmpegsUnder(app.pid()), []);
      assert.equal(existsSync(out), false);
    } finally {
      await app.stop();
    }
  });

  test('an ffmpeg that fails at once: its three lines verbatim, Render… still offered', async () => {
    const fake = join(shots, 'failing-ffmpeg');
    writeFileSync(fake, '#!/bin/sh\necho "first line" >&2\necho "second: bad" >&2\necho "third line" >&2\nexit 1\n');
    chmodSync(fake, 0o755);
    const app = await launch({ env: { VORN_DEV_SIM: '1', VORN_FFMPEG: fake } });
    try {
      const { s, path } = await openEditor(app, 'Fails', { email: 'sim@example.org', password: 'anything' });
      // The shell's existence check behind the replace question, through the real channel.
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
    } finally {
      await app.stop();
    }
  });
});

// Presses the range input's thumb and moves the pointer a pixel at a time until the input holds
// `value`, then releases: one drag, as a hand would make it.
async function slideTo(s, css, value) {
  const geo = await s.execute(`const e = document.querySelector(arguments[0]); const b = e.getBoundingClientRect();
    return { left: b.left, width: b.width, y: Math.round(b.top + b.height / 2), min: +e.min, max: +e.max, value: +e.value };`, [css]);
  const xOf = (v) => Math.round(geo.left + ((v - geo.min) / (geo.max - geo.min)) * geo.width);
  const act = (actions) => s.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  let x = xOf(geo.value);
  await act([{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y: geo.y }, { type: 'pointerDown', button: 0 }]);
  try {
    const target = Number(value);
    for (let i = 0; i < 200; i++) {
      const now = Number(await s.execute(`return document.querySelector(arguments[0]).value`, [css]));
      if (now === target) return;
      x += now > target ? -1 : 1;
      await act([{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y: geo.y }]);
    }
    throw new Error(`the slider never showed ${value}`);
  } finally {
    await act([{ type: 'pointerUp', button: 0 }]);
    await s.cmd('DELETE', '/actions');
  }
}
