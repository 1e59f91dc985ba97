// The window outlives the web process behind its page: killed as the system's memory killer kills
// it, the window says what happened, loads the page again and reopens the open project as its
// last save left it (every edit the autosave had written is there); Ctrl+Q quits even while no
// page runs behind the window.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';

import { centreOf, doubleClick } from './pointer.mjs';
import { webProcesses } from './procs.mjs';
import { newImportedProject, saveAndOpen, startJourney } from './projects.mjs';
import { binary, ffmpeg, pixels, root } from './support.mjs';

const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-webprocess');
mkdirSync(shots, { recursive: true });

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';

// The window's box on the X screen, and grabs of it as raw RGB.
async function windowBox(s) {
  return s.execute(`return { x: window.screenX, y: window.screenY, w: window.outerWidth, h: window.outerHeight, top: window.outerHeight - window.innerHeight }`);
}
function grab(name, box) {
  const file = join(shots, name);
  execFileSync('import', ['-window', 'root', '-crop', `${box.w}x${box.h}+${box.x}+${box.y}`, file]);
  return pixels(file);
}
// Shares of pixels alike below the notice's place and changed within it (the top centre, under the menu bar).
function compare(a, b) {
  const w = Math.min(a.w, b.w);
  const h = Math.min(a.h, b.h);
  let alike = 0, below = 0, changed = 0, inBox = 0;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * a.w + x) * 3;
      const j = (y * b.w + x) * 3;
      const d = Math.max(Math.abs(a.data[i] - b.data[j]), Math.abs(a.data[i + 1] - b.data[j + 1]), Math.abs(a.data[i + 2] - b.data[j + 2]));
      if (y < 140 && x > w / 2 - 250 && x < w / 2 + 250) {
        inBox++;
        if (d > 24) changed++;
      } else if (y >= 140) {
        below++;
        if (d <= 24) alike++;
      }
    }
  return { same: alike / below, notice: changed / inBox };
}

async function killWebProcesses(app) {
  const victims = webProcesses(app.pid());
  assert.ok(victims.length > 0, 'the program has a web process');
  for (const p of victims) process.kill(p.pid, 'SIGKILL');
  return victims.map((p) => p.pid);
}

describe('the web process behind the page ends', () => {
  let app, s, media;
  before(async () => {
    ({ app, s, media } = await startJourney());
    for (const [name, colour] of [['red.jpg', 'red'], ['blue.jpg', 'blue']])
      await ffmpeg('-f', 'lavfi', '-i', `color=c=${colour}:s=320x240`, '-frames:v', '1', join(media, name));
  });
  after(async () => {
    // The driver's session may be gone with the web process: end each part on its own.
    await app?.session.close().catch(() => {});
    await app?.driver.stop().catch(() => {});
    app?.cleanup();
  });

  test('the window says so, loads the page again and reopens the project with every autosaved edit; Ctrl+Q then quits', { skip: realInput }, async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Survivor', [join(media, 'red.jpg'), join(media, 'blue.jpg')]);
    project.timeline.video_track = [{ media_id: project.media_pool[0].id, in_ms: 0, out_ms: 2500, transition_in: 'hard_cut', filter: 'none' }];
    project.timeline.fx_track = [];
    await saveAndOpen(s, path, project);
    // An edit made in the window: the second photo added at the end, then autosaved.
    await s.waitFor(`return document.querySelectorAll('[data-testid=media-tile]').length === 2`, { what: 'the two tiles' });
    await doubleClick(s, await centreOf(s, '[data-testid=media-tile]', 1));
    await s.waitFor(`return document.querySelectorAll('[data-testid=clip-block]').length === 2`, { what: 'the clip added' });
    const onDisk = () => JSON.parse(readFileSync(path, 'utf8')).timeline.video_track.length;
    for (let i = 0; i < 100 && onDisk() !== 2; i++) await sleep(100);
    assert.equal(onDisk(), 2, 'the autosave wrote the added clip');

    // The driver's session goes with the web process: from here the window is watched from
    // outside, on the X screen, in the program's own words and in the files it writes.
    const recent = join(app.env.XDG_DATA_HOME, 'com.vornstudio.desktop', 'recent_projects.json');
    const openedAt = () => JSON.parse(readFileSync(recent, 'utf8')).find((e) => e.path === path)?.last_opened;
    const before = openedAt();
    const window = await windowBox(s);
    const shotBefore = grab('before-kill.png', window);
    await sleep(1100); // the recent list's times are whole seconds
    const killed = await killWebProcesses(app);
    for (let i = 0; i < 300 && !/the page's web process ended/.test(app.stderr()); i++) await sleep(100);
    assert.match(app.stderr(), /the page's web process ended \(crashed\)/);
    // The new page opened the project from its file: the core's load stamps the recent list.
    for (let i = 0; i < 300 && openedAt() === before; i++) await sleep(100);
    assert.notEqual(openedAt(), before, 'the project was opened again');
    assert.equal(onDisk(), 2, 'the project file still holds the autosaved edit');
    const now = webProcesses(app.pid()).map((p) => p.pid);
    assert.ok(now.length > 0 && now.every((p) => !killed.includes(p)), `a new web process runs: ${now} (killed ${killed})`);
    // The editor is back as it was, with the word on top of it.
    let shotAfter = null;
    let same = 0;
    let notice = 0;
    for (let i = 0; i < 40; i++) {
      await sleep(250);
      shotAfter = grab('after-restart.png', window);
      ({ same, notice } = compare(shotBefore, shotAfter));
      if (same > 0.9 && notice > 0.02) break;
    }
    assert.ok(same > 0.9, `the editor shows again as before the kill (${(same * 100).toFixed(1)} % of the window below the notice alike)`);
    assert.ok(notice > 0.02, `a notice lies over the top of the window (${(notice * 100).toFixed(1)} % of its box changed)`);

    // Killed again, and Ctrl+Q at once: no page answers it, the window quits by itself.
    await killWebProcesses(app);
    await promisify(execFile)(inputTool, ['keys', 'Vorn Studio', 'key:ctrl+q']);
    assert.equal(await app.exitCode(15000), 0, `the program ended on Ctrl+Q:\n${app.stderr()}`);
  });
});
