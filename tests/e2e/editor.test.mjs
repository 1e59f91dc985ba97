// The editor in the real window: import by drop and by the file dialog, drags and double-clicks
// from the pool, trims, splits, undo and redo, the autosave on disk, shortcuts behind a dialog,
// leaving and quitting right after an edit.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, extname, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { click, centreOf, doubleClick, drag, pressRaw } from './pointer.mjs';
import { binary, ffmpeg, launch, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-editor');
mkdirSync(shots, { recursive: true });
const typeInto = (title, ...keys) => promisify(execFile)(inputTool, ['keys', title, ...keys]);

async function makeMedia(dir) {
  mkdirSync(dir, { recursive: true });
  const clip = (name, colour) =>
    ffmpeg('-f', 'lavfi', '-i', `testsrc=size=320x240:rate=25:duration=3`, '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3',
      '-vf', `drawbox=c=${colour}@0.5:t=fill`, '-shortest', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', join(dir, name));
  await clip('one.mp4', 'red');
  await clip('two.mp4', 'blue');
  await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x3060c0:size=1600x1200', '-frames:v', '1', join(dir, 'photo.jpg'));
  await ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=330:duration=5', '-c:a', 'aac', join(dir, 'tone.m4a'));
  writeFileSync(join(dir, 'notes.mp4'), 'this is not a video\n');
  // A JPEG's first bytes and junk, and an empty clip: files with no picture in them.
  writeFileSync(join(dir, 'broken.jpg'), Buffer.concat([Buffer.from([0xff, 0xd8]), Buffer.alloc(600, 0x6a)]));
  writeFileSync(join(dir, 'empty.mp4'), '');
}

const readProject = (path) => JSON.parse(readFileSync(path, 'utf8'));
const tracks = (p) => ({
  video: p.timeline.video_track.map((c) => [c.media_id, c.in_ms, c.out_ms]),
  music: p.timeline.music_track.map((c) => c.media_id ?? c.bed_id),
});

// Waits until the file on disk satisfies `check` (the autosave runs 500 ms after an edit).
async function onDisk(path, check, what, timeout = 8000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = tracks(readProject(path));
      if (check(last)) return last;
    } catch (e) {
      last = e.message;
    }
    await sleep(100);
  }
  throw new Error(`file never showed ${what}: ${JSON.stringify(last)}`);
}

const clipCount = (s) => s.execute(`return document.querySelectorAll('[data-testid=clip-block]').length`);

describe('the editor', { skip: realInput }, () => {
  let app, s, media, path, ids;
  before(async () => {
    app = await launch({ env: { VORN_DEV_SIM: '1' } });
    s = app.session;
    media = join(app.home, 'media');
    await makeMedia(media);
    const dir = join(app.home, 'projects');
    mkdirSync(dir, { recursive: true });
    const made = await s.call('invoke', 'project_new', { name: 'Ana & Ben', eventType: 'wedding', eventDate: '2026-06-01', principals: ['Ana', 'Ben'] });
    path = join(dir, 'Ana.vorn');
    assert.equal((await s.call('invoke', 'project_save', { path, project: made.value })).ok, true);
    await s.waitFor(`return !!document.querySelector('input[type=email]')`);
    await s.typeText('input[type=email]', 'sim@example.org');
    await s.typeText('input[type=password]', 'anything');
    await s.pressKeys('Enter');
    await s.waitFor(`return !!document.querySelector('[aria-label="Ana & Ben"]')`, { what: 'the recent project' });
    const card = await s.find('[aria-label="Ana & Ben"]');
    await s.cmd('POST', `/element/${card}/click`, {});
    await s.waitFor(`return !!document.querySelector('[data-testid=editor]')`, { what: 'the editor' });
  });
  after(async () => {
    await app?.stop();
  });

  test('import: a drop counts the skipped file; the file dialog adds more; tiles show duration, size and pictures', async () => {
    const dropped = ['one.mp4', 'broken.jpg', 'photo.jpg', 'tone.m4a', 'notes.mp4', 'empty.mp4'].map((f) => join(media, f));
    await promisify(execFile)(inputTool, ['drop', '700', '450', ...dropped]);
    await s.waitFor(`return document.querySelector('[data-testid=import-status]')?.textContent === "✓ 3 files imported · 3 skipped: broken.jpg, notes.mp4 — can't be read: no picture in it; empty.mp4 — the file is empty"`, { what: 'the import status' });
    writeFileSync(join(shots, 'import-skipped.png'), await s.screenshot());
    await s.clickButton('Import files…');
    await typeInto('Import media', 'sleep:300', 'ctrl+l', 'sleep:300', `text:${join(media, 'two.mp4')}`, 'sleep:500', 'Return-until-closed');
    await s.waitFor(`return document.querySelector('[data-testid=media-grid]')?.dataset.count === '4' && document.querySelectorAll('[data-testid=media-tile]').length === 4`, { what: 'four tiles' });
    const tiles = await s.execute(`return [...document.querySelectorAll('[data-testid=media-tile]')].map(t => ({
      id: t.dataset.mediaId, text: t.innerText, img: !!t.querySelector('img') && t.querySelector('img').complete && t.querySelector('img').naturalWidth > 0 }))`);
    // Pool order is import order; the tiles show the names the files came with.
    const [one, photo, tone, two] = tiles;
    assert.match(one.text, /one\.mp4[\s\S]*00:00:03[\s\S]*320×240/);
    assert.match(photo.text, /photo\.jpg/);
    assert.match(photo.text, /00:00:02[\s\S]*1600×1200/);
    assert.match(tone.text, /AUDIO[\s\S]*00:00:05/i);
    assert.match(two.text, /320×240/);
    await s.waitFor(`return [...document.querySelectorAll('[data-testid=media-tile] img')].filter(i => i.complete && i.naturalWidth > 0).length >= 3`, { what: 'thumbnails of both clips and the photo' });
    ids = { one: one.id, two: two.id, photo: photo.id, tone: tone.id };
    const disk = readProject(path);
    assert.equal(disk.media_pool.length, 4);
    // The copies beside the project keep those names too, with the id's first 8 hex digits.
    for (const [item, name] of disk.media_pool.map((m, i) => [m, ['one', 'photo', 'tone', 'two'][i]])) {
      assert.equal(basename(item.path), `${name}-${item.id.slice(0, 8)}${extname(item.path)}`);
      assert.ok(existsSync(item.path), item.path);
    }
    writeFileSync(join(shots, 'imported.png'), await s.screenshot());
  });

  test('a drag onto the Video row appends; a double-click appends the photo; the audio tile becomes the music', async () => {
    const tile = await centreOf(s, `[data-media-id="${ids.one}"]`);
    const row = await centreOf(s, '[data-testid=row-video]');
    await drag(s, tile, [row[0] - 200, row[1]]);
    await onDisk(path, (t) => t.video.length === 1, 'one clip');
    await doubleClick(s, await centreOf(s, `[data-media-id="${ids.photo}"]`));
    await doubleClick(s, await centreOf(s, `[data-media-id="${ids.tone}"]`));
    const t = await onDisk(path, (t) => t.video.length === 2 && t.music.length === 1, 'two clips and music');
    assert.deepEqual(t, { video: [[ids.one, 0, 3000], [ids.photo, 0, 2500]], music: [ids.tone] });
    assert.equal(await s.execute(`return document.querySelector('[data-testid=music-block]').textContent.startsWith('♫ ')`), true);
  });

  test('trim a right handle, split with S, undo, redo, Edit → Undo, Ctrl+S', async () => {
    const handle = await centreOf(s, '[data-testid=clip-block][data-idx="0"] [data-testid=trim-right]');
    await drag(s, [handle[0] + 4, handle[1]], [handle[0] + 4 - 20, handle[1]]);
    let t = await onDisk(path, (t) => t.video[0][2] < 3000, 'a trimmed first clip');
    const trimmed = t.video[0][2];
    assert.ok(trimmed > 2300 && trimmed < 2700, String(trimmed));
    const ruler = await centreOf(s, '[data-testid=ruler]');
    const rulerLeft = await s.execute(`return document.querySelector('[data-testid=ruler]').getBoundingClientRect().left`);
    await click(s, [Math.round(rulerLeft + 40), ruler[1]]); // 1 s at 40 px/s
    await s.pressKeys('s');
    t = await onDisk(path, (t) => t.video.length === 3, 'a split');
    assert.deepEqual(t.video.slice(0, 2).map((c) => c.slice(1)), [[0, 1000], [1000, trimmed]]);
    await s.pressKeys('Control+z');
    await onDisk(path, (t) => t.video.length === 2, 'the split undone');
    await s.pressKeys('Control+Shift+Z');
    await onDisk(path, (t) => t.video.length === 3, 'the split redone');
    await s.call('shell', 'debug_menu', { id: 'undo' });
    await onDisk(path, (t) => t.video.length === 2, 'Edit → Undo');
    // Ctrl+S writes at once and splits nothing.
    await s.pressKeys('Control+s');
    await sleep(300);
    assert.equal(await clipCount(s), 2);
    writeFileSync(join(shots, 'edited.png'), await s.screenshot());
  });

  test('Edit → Undo with a text field focused undoes its typing and leaves the timeline', async () => {
    const before = await clipCount(s);
    await s.execute(`const t = document.createElement('textarea'); t.id = 'ut'; document.body.appendChild(t); t.focus();`);
    await s.pressKeys('a', 'b');
    await s.waitFor(`return document.getElementById('ut').value === 'ab'`);
    await s.call('shell', 'debug_menu', { id: 'undo' });
    await s.waitFor(`return document.getElementById('ut').value.length < 2`);
    await s.call('shell', 'debug_menu', { id: 'redo' });
    await s.waitFor(`return document.getElementById('ut').value === 'ab'`);
    await s.execute(`document.getElementById('ut').remove()`);
    await sleep(300);
    assert.equal(await clipCount(s), before);
  });

  test('with About open, S, Delete and Space change nothing on screen or on disk', async () => {
    await click(s, await centreOf(s, '[data-testid=clip-block][data-idx="0"]'));
    const before = readFileSync(path, 'utf8');
    await s.call('shell', 'debug_menu', { id: 'about' });
    await s.waitFor(`return !!document.querySelector('[role=dialog]')`);
    await pressRaw(s, 's', 'Delete', 'Space');
    await sleep(900);
    assert.equal(await clipCount(s), 2);
    assert.equal(await s.execute(`return document.querySelector('[data-testid=play]').textContent`), '▶');
    assert.equal(JSON.stringify(tracks(JSON.parse(readFileSync(path, 'utf8')))), JSON.stringify(tracks(JSON.parse(before))));
    await s.pressKeys('Escape');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`);
    // The Escape that closed About left the selection alone.
    assert.match(await s.execute(`return document.querySelector('[data-testid=clip-block][data-idx="0"]').style.outline`), /solid/);
  });

  test('rebuild over a non-empty timeline asks first, and Cancel keeps it', async () => {
    await s.execute(`document.querySelector('[data-testid=auto-rebuild]').click()`);
    await s.waitFor(`return document.querySelector('[role=dialog]')?.textContent.includes('2 clips')`, { what: 'the rebuild question' });
    await s.clickButton('Cancel');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`);
    assert.equal(await clipCount(s), 2);
  });

  test('an edit then Back within 100 ms is on disk', async () => {
    await s.execute(`window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyS', key: 's', bubbles: true }));`);
    await s.execute(`document.querySelector('[aria-label="Back to projects"]').click()`);
    await s.waitFor(`return !document.querySelector('[data-testid=editor]')`, { what: 'Home' });
    const t = tracks(readProject(path));
    assert.equal(t.video.length, 3, JSON.stringify(t));
  });

  test('an edit then Quit within 100 ms is on disk', async () => {
    const card = await s.find('[aria-label="Ana & Ben"]');
    await s.cmd('POST', `/element/${card}/click`, {});
    await s.waitFor(`return document.querySelectorAll('[data-testid=clip-block]').length === 3`, { what: 'the editor again' });
    await s.execute(`document.querySelector('[data-testid=clip-block][data-idx="2"]').click()`);
    await s.execute(`window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Delete', key: 'Delete', bubbles: true }));`);
    await s.call('shell', 'debug_menu', { id: 'quit' });
    assert.equal(await app.exitCode(), 0);
    const t = tracks(readProject(path));
    assert.equal(t.video.length, 2, JSON.stringify(t));
  });
});
