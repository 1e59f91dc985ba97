// The editor under a user's hands in the real window: a pool that scrolls with tiles of one size,
// an import that counts up, no web-view menu and no reload, and quitting over a failed save.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { centreOf, pointer } from './pointer.mjs';
import { newImportedProject, saveAndOpen, signInSimulated } from './projects.mjs';
import { ffmpeg, launch, pixels, root } from './support.mjs';

const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-pool');
mkdirSync(shots, { recursive: true });

// The whole X screen (a web-view screenshot would not show a native menu).
function screen(name) {
  const file = join(shots, name);
  execFileSync('import', ['-window', 'root', file]);
  return pixels(file);
}
// Pixels that differ inside the box of `size` right and below `at` (screen coordinates), where a
// menu opened by a click there would be drawn.
function differing(a, b, [x0, y0], size = 300) {
  let n = 0;
  for (let y = y0; y < Math.min(a.h, y0 + size); y++)
    for (let x = x0; x < Math.min(a.w, x0 + size); x++) {
      const i = (y * a.w + x) * 3;
      if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) n++;
    }
  return n;
}
// A native menu of a few entries covers well over 3,000 pixels of the box below the pointer.
const MENU_PIXELS = 3000;

async function rightClick(s, at) {
  await pointer(s, [{ move: at }, { pause: 300 }]);
  const before = screen('before-right-click.png');
  await pointer(s, [{ down: 2 }, { up: 2 }, { pause: 600 }]);
  const after = screen('after-right-click.png');
  // The page's viewport starts below the window's menu bar.
  const top = await s.execute(`return window.outerHeight - window.innerHeight`);
  return differing(before, after, [at[0], at[1] + Math.max(0, Math.min(80, top))]);
}

// Files dropped from the file manager, as the shell delivers them to the page.
const drop = (s, paths) =>
  s.execute(`window.__vornHost.e('file-drop', JSON.stringify({ type: 'drop', paths: arguments[0] }))`, [paths]);
// The pool's items, mounted or not: the grid mounts only the tiles near its view.
const POOL_COUNT = `Number(document.querySelector('[data-testid=media-grid]')?.dataset.count ?? -1)`;
const tileCount = (s) => s.execute(`return ${POOL_COUNT}`);

// The mounted tiles' boxes and caption lines, in the grid's scrolled coordinates, with the grid
// scrolled to `at` (a script expression over the grid, g) and two frames drawn.
async function measureTiles(s, at) {
  return s.run(`
    const g = document.querySelector('[data-testid=media-grid]');
    g.scrollTop = ${at};
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const b = g.getBoundingClientRect();
    const tiles = [...g.querySelectorAll('[data-testid=media-tile]')].map((t) => {
      const r = t.getBoundingClientRect();
      const d = t.querySelector('[data-testid=tile-duration]').getBoundingClientRect();
      const z = t.querySelector('[data-testid=tile-size]')?.getBoundingClientRect() ?? { height: 0 };
      const img = t.querySelector('img');
      return { index: Number(t.dataset.index), id: t.dataset.mediaId, top: r.top - b.top + g.scrollTop, left: r.left - b.left, bottom: r.bottom - b.top, h: r.height, w: r.width,
        durBottom: d.bottom - r.top, durH: d.height, sizeH: z.height, picture: !!img && img.complete && img.naturalWidth > 0 };
    });
    return { tiles, scrollTop: g.scrollTop, scrollHeight: g.scrollHeight, clientHeight: g.clientHeight, count: Number(g.dataset.count) };`);
}

// Equal tiles with both caption lines, two columns, rows packed from the top with the 8 px gap.
function checkTiles(tiles, h) {
  const left0 = Math.min(...tiles.map((t) => t.left));
  for (const t of tiles) {
    assert.ok(Math.abs(t.h - h) < 0.5, `tile ${t.index} is ${t.h} px, the first ${h}`);
    assert.ok(t.durH > 8 && t.sizeH > 8 && t.durBottom <= t.h, `tile ${t.index} caption: ${JSON.stringify(t)}`);
    assert.ok(Math.abs(t.top - (12 + Math.floor(t.index / 2) * (h + 8))) < 1, `tile ${t.index} at ${t.top}`);
    assert.ok(Math.abs(t.left - (left0 + (t.index % 2) * (t.w + 8))) < 1, `tile ${t.index} at x ${t.left}`);
  }
}

describe('the pool, the web view and quitting', () => {
  let app, s, photos, path;
  before(async () => {
    app = await launch({ env: { VORN_DEV_SIM: '1' } });
    s = app.session;
    photos = join(app.home, 'photos');
    mkdirSync(photos, { recursive: true });
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0xc06030:size=160x120', '-frames:v', '1', join(photos, 'seed.jpg'));
    for (let i = 1; i <= 200; i++) copyFileSync(join(photos, 'seed.jpg'), join(photos, `IMG_${String(i).padStart(4, '0')}.jpg`));
    rmSync(join(photos, 'seed.jpg'));
  });
  after(async () => {
    await app?.stop();
  });

  test('30 photos: every tile keeps its size and both caption lines; the grid scrolls, rows packed at the top', async () => {
    await signInSimulated(s);
    const made = await newImportedProject(s, app.home, 'Pool', []);
    path = made.path;
    await saveAndOpen(s, path, made.project, { clipsShown: '=== 0' });
    // No clips is true of Home too: a drop before the editor is up would be lost.
    await s.waitFor(`return !!document.querySelector('[data-testid=editor]')`, { what: 'the editor' });
    const names = Array.from({ length: 30 }, (_, i) => join(photos, `IMG_${String(i + 1).padStart(4, '0')}.jpg`));
    await drop(s, names);
    await s.waitFor(`return ${POOL_COUNT} === 30`, { what: '30 items', timeout: 180000 });
    // The grid mounts only the rows near its view: look at the top, then the bottom, so every
    // tile is seen.
    const seen = new Map();
    let m;
    for (const at of ['0', 'g.scrollHeight']) {
      m = await measureTiles(s, at);
      for (const t of m.tiles) seen.set(t.index, t);
    }
    assert.deepEqual([...seen.keys()].sort((a, b) => a - b), Array.from({ length: 30 }, (_, i) => i), 'every tile shows at the top or the bottom');
    const h = seen.get(0).h;
    // A 16:9 picture over two caption lines.
    assert.ok(h >= (seen.get(0).w * 9) / 16 + 30, `tile of ${h} px for a width of ${seen.get(0).w}`);
    checkTiles([...seen.values()], h);
    assert.ok(Math.abs(m.scrollHeight - (12 + 15 * h + 14 * 8 + 12)) < 2, `scroll height ${m.scrollHeight} for tiles of ${h}`);
    assert.ok(m.scrollHeight > m.clientHeight, 'the grid overflows, so it scrolls');
  });

  test('an import of 100 files counts up, file by file', async () => {
    await s.execute(`
      window.__importLines = [];
      new MutationObserver(() => {
        const t = document.querySelector('[data-testid=import-status]')?.textContent;
        if (t && window.__importLines.at(-1) !== t) window.__importLines.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    const names = Array.from({ length: 100 }, (_, i) => join(photos, `IMG_${String(i + 31).padStart(4, '0')}.jpg`));
    await drop(s, names);
    try {
      await s.waitFor(`return /^Importing \\d+ of 100/.test(document.querySelector('[data-testid=import-status]')?.textContent ?? '')`, { timeout: 20000 });
      writeFileSync(join(shots, 'importing.png'), await s.screenshot());
    } catch {
      /* over before a look: the lines below still tell */
    }
    await s.waitFor(`return ${POOL_COUNT} === 130`, { what: '130 items', timeout: 180000 });
    const lines = await s.execute(`return window.__importLines`);
    const counts = lines.map((l) => /^Importing (\d+) of 100 · IMG_\d{4}\.jpg$/.exec(l)).filter(Boolean).map((x) => Number(x[1]));
    assert.ok(counts.length >= 2, `progress lines: ${JSON.stringify(lines)}`);
    for (let i = 1; i < counts.length; i++) assert.ok(counts[i] > counts[i - 1], `counts ${counts}`);
    assert.match(lines.at(-1), /^✓ 100 files imported$/);
    // The rest up to 200, for a look at a long pool.
    await drop(s, Array.from({ length: 70 }, (_, i) => join(photos, `IMG_${String(i + 131).padStart(4, '0')}.jpg`)));
    await s.waitFor(`return ${POOL_COUNT} === 200`, { what: '200 items', timeout: 180000 });
    await s.execute(`const g = document.querySelector('[data-testid=media-grid]'); g.scrollTop = g.scrollHeight / 2;`);
    await sleep(500);
    writeFileSync(join(shots, 'pool-200.png'), await s.screenshot());
  });

  test('a secondary click on the Video row opens no menu; no key and no script reloads the page', async () => {
    const changed = await rightClick(s, await centreOf(s, '[data-testid=row-video]'));
    assert.ok(changed < MENU_PIXELS, `${changed} pixels changed: a menu opened`);
    assert.equal(await s.execute(`return document.querySelectorAll('[role=menu]').length`), 0);
    await s.execute(`window.__sameDocument = true;`);
    const tiles = await tileCount(s);
    await s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: '\uE035' }, { type: 'keyUp', value: '\uE035' },
      { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'r' }, { type: 'keyUp', value: 'r' }, { type: 'keyUp', value: '\uE009' },
      { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE008' }, { type: 'keyDown', value: 'R' }, { type: 'keyUp', value: 'R' }, { type: 'keyUp', value: '\uE008' }, { type: 'keyUp', value: '\uE009' },
    ] }] });
    await s.cmd('DELETE', '/actions');
    await s.execute(`setTimeout(() => location.reload(), 0);`);
    await sleep(1500);
    assert.equal(await s.execute(`return window.__sameDocument === true && !!document.querySelector('[data-testid=editor]')`), true);
    assert.equal(await tileCount(s), tiles);
  });

  test('quitting over a failed save asks: Cancel keeps the window, a Retry that saves quits', async () => {
    // A folder in the project file's place makes every save fail (permissions would not, as root).
    const blocker = path;
    rmSync(path);
    mkdirSync(blocker);
    writeFileSync(join(blocker, 'keep'), '');
    await s.execute(`document.querySelectorAll('[data-testid=media-tile]')[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`);
    await s.waitFor(`return document.querySelector('[data-testid=save-indicator]')?.textContent === 'Save failed'`, { what: 'Save failed' });
    for (const item of ['close_window', 'quit']) {
      await s.execute(`setTimeout(() => window.vornDebug.shell('debug_menu', { id: arguments[0] }).catch(() => {}), 100);`, [item]);
      await s.waitFor(`return document.querySelector('[role=dialog]')?.textContent.includes("This project isn't saved")`, { what: `the question after ${item}` });
      if (item === 'close_window') {
        writeFileSync(join(shots, 'quit-dialog.png'), await s.screenshot());
        await s.clickButton('Cancel');
        await s.waitFor(`return !document.querySelector('[role=dialog]')`);
        // Past the shell's short wait: the window is still there.
        assert.equal(await app.exitCode(3000), null);
        assert.equal(await s.execute(`return !!document.querySelector('[data-testid=editor]')`), true);
      }
    }
    rmSync(blocker, { recursive: true });
    await s.clickButton('Retry');
    assert.equal(await app.exitCode(), 0);
    const saved = JSON.parse(readFileSync(path, 'utf8'));
    assert.equal(saved.timeline.video_track.length, 1);
  });
});

describe('a pool of 1,000 items', () => {
  let app, s;
  before(async () => {
    app = await launch({ env: { VORN_DEV_SIM: '1' } });
    s = app.session;
  });
  after(async () => {
    await app?.stop();
  });

  test('mounts only the tiles near the view; scrolled to the middle they are whole, captioned and pictured', async () => {
    const dir = join(app.home, 'media');
    mkdirSync(dir, { recursive: true });
    const files = [];
    for (const [i, c] of ['0xc06030', '0x3080c0', '0x40a060', '0xb0a030', '0x9050b0'].entries()) {
      files.push(join(dir, `P${i}.jpg`));
      await ffmpeg('-f', 'lavfi', '-i', `color=c=${c}:size=320x180`, '-frames:v', '1', files[i]);
    }
    await signInSimulated(s);
    const made = await newImportedProject(s, app.home, 'Thousand', files);
    // The rest of the pool: copies of the imported items under ids of their own.
    const base = made.project.media_pool.slice();
    for (let i = base.length; i < 1000; i++) {
      const m = base[i % base.length];
      made.project.media_pool.push({ ...m, id: `${m.id.slice(0, 24)}${String(i).padStart(12, '0')}` });
    }
    await saveAndOpen(s, made.path, made.project, { clipsShown: '=== 0', timeout: 60000 });
    await s.waitFor(`return ${POOL_COUNT} === 1000`, { what: '1,000 items', timeout: 60000 });

    const pictured = (at) =>
      s.waitFor(
        `const g = document.querySelector('[data-testid=media-grid]').getBoundingClientRect();
         const shown = [...document.querySelectorAll('[data-testid=media-tile]')].filter((t) => { const r = t.getBoundingClientRect(); return r.bottom > g.top && r.top < g.bottom; });
         return shown.length > 0 && shown.every((t) => { const i = t.querySelector('img'); return i && i.complete && i.naturalWidth > 0; });`,
        { what: `pictures of the tiles in view at ${at}`, timeout: 60000 },
      );
    const top = await measureTiles(s, '0');
    await pictured('the top');
    const h = top.tiles[0].h;
    assert.ok(top.tiles.length >= 6 && top.tiles.length < 80, `${top.tiles.length} tiles mounted of 1,000`);
    assert.ok(Math.abs(top.scrollHeight - (12 + 500 * h + 499 * 8 + 12)) < 2, `scroll height ${top.scrollHeight} for tiles of ${h}`);

    const mid = await measureTiles(s, 'Math.round((g.scrollHeight - g.clientHeight) / 2)');
    assert.ok(mid.tiles.length < 80, `${mid.tiles.length} tiles mounted in the middle`);
    const inView = mid.tiles.filter((t) => t.bottom > 0 && t.bottom - t.h < mid.clientHeight);
    assert.ok(inView.length >= 4, `${inView.length} tiles in view`);
    assert.ok(inView.some((t) => t.index >= 480 && t.index <= 520), `in view: ${inView.map((t) => t.index)}`);
    checkTiles(mid.tiles, h);
    // The rows in view are all there: no hole between the first and the last index mounted.
    const idx = mid.tiles.map((t) => t.index).sort((a, b) => a - b);
    assert.deepEqual(idx, Array.from({ length: idx.length }, (_, i) => idx[0] + i));
    await pictured('the middle');
    writeFileSync(join(shots, 'pool-1000-middle.png'), await s.screenshot());

    // Back at the top: the tiles mounted again show their pictures from the first frame, unasked.
    await measureTiles(s, '0');
    const withImg = await s.execute(`return [...document.querySelectorAll('[data-testid=media-tile]')].filter((t) => t.getBoundingClientRect().top < document.querySelector('[data-testid=media-grid]').getBoundingClientRect().bottom).every((t) => !!t.querySelector('img'))`);
    assert.equal(withImg, true, 'every tile back in view has its picture element at once');
    await pictured('the top again');

    // By keyboard: the pool is in the Tab order, and End, Page Up and Home scroll it.
    assert.equal(await s.execute(`return document.querySelector('[data-testid=media-grid]').tabIndex`), 0);
    await s.execute(`document.querySelector('[data-testid=media-grid]').focus()`);
    const grid = `document.querySelector('[data-testid=media-grid]')`;
    await s.pressKeys('End');
    await s.waitFor(`const g = ${grid}; return g.scrollTop > 0 && Math.abs(g.scrollTop - (g.scrollHeight - g.clientHeight)) < 2 && !!g.querySelector('[data-testid=media-tile][data-index="999"]')`, { what: 'End: the last tile', timeout: 10000 });
    const atEnd = await s.execute(`return ${grid}.scrollTop`);
    await s.pressKeys('PageUp');
    await s.waitFor(`return ${grid}.scrollTop < ${atEnd} - 100`, { what: 'Page Up scrolls up', timeout: 10000 });
    await s.pressKeys('Home');
    await s.waitFor(`const g = ${grid}; return g.scrollTop === 0 && !!g.querySelector('[data-testid=media-tile][data-index="0"]')`, { what: 'Home: the first tile', timeout: 10000 });
    assert.equal(await s.execute(`return document.activeElement === ${grid}`), true);
    writeFileSync(join(shots, 'pool-keyboard.png'), await s.screenshot());

    // At the smallest window the pool keeps the focus, and End still reaches the last tile.
    const rect = await s.cmd('GET', '/window/rect');
    await s.cmd('POST', '/window/rect', { width: 600, height: 400 });
    await s.waitFor(`return innerWidth === 1100 && innerHeight === 700`, { what: 'the 1100 x 700 window' });
    await s.pressKeys('End');
    await s.waitFor(`const g = ${grid}; return g.scrollTop > 0 && Math.abs(g.scrollTop - (g.scrollHeight - g.clientHeight)) < 2 && !!g.querySelector('[data-testid=media-tile][data-index="999"]')`, { what: 'End at 1100 x 700', timeout: 10000 });
    assert.equal(await s.execute(`return document.activeElement === ${grid}`), true);
    writeFileSync(join(shots, 'pool-keyboard-1100.png'), await s.screenshot());
    await s.cmd('POST', '/window/rect', { width: rect.width, height: rect.height });
  });
});
