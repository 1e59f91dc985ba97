// Captions under a real pointer at 1100 x 700 (X events, so the web view makes its own clicks): a
// click at either end of a short caption selects it after a photo was selected, a second click
// keeps it, and Delete removes the caption, not the photo; thirteen lanes of text scroll with the
// wheel to the last one, which the zoom control does not cover; Tab reaches every text field.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { pressRaw, realPointer } from './pointer.mjs';
import { newImportedProject, saveAndOpen, startJourney } from './projects.mjs';
import { binary, ffmpeg, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-captions');
mkdirSync(shots, { recursive: true });

const caption = (text, start_ms, duration_ms) => ({
  kind: 'caption', start_ms, duration_ms,
  payload: { text, font_slug: 'playfair-display', font_size: 'medium', position: 'bottom', background: 'subtle', animation: 'fade', text_color: '#ffffff' },
});
const rectOf = (s, css, i = 0) =>
  s.execute(`const e = document.querySelectorAll(arguments[0])[arguments[1]]; if (!e) return null; const b = e.getBoundingClientRect();
    return { l: b.left, r: b.right, t: b.top, b: b.bottom };`, [css, i]);
const fxRect = (s, idx) => rectOf(s, `[data-testid=fx-block][data-idx="${idx}"]`);
// What looks selected: the outlined clip blocks and the ringed text blocks, by their index.
const looksSelected = (s) =>
  s.execute(`return {
    clips: [...document.querySelectorAll('[data-testid=clip-block]')].filter((e) => e.style.outline.includes('solid')).map((e) => Number(e.dataset.idx)),
    fx: [...document.querySelectorAll('[data-testid=fx-block]')].filter((e) => e.style.boxShadow.includes('var(--ink)')).map((e) => e.textContent) }`);

describe('captions at 1100 x 700 under a real pointer', { skip: realInput }, () => {
  let app, s, media, ptr, path, project;
  before(async () => {
    ({ app, s, media } = await startJourney());
    const photo = join(media, 'photo.jpg');
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=orange:size=640x480', '-frames:v', '1', photo);
    ({ path, project } = await newImportedProject(s, app.home, 'Captions', [photo]));
    const [m] = project.media_pool;
    // A 20 s held photo; a 1 s caption at 2 s and a 3 s caption at 5 s (both in view at 1100 px).
    project.timeline.video_track = [{ media_id: m.id, in_ms: 0, out_ms: 20_000, transition_in: 'hard_cut', filter: 'none' }];
    project.timeline.fx_track = [caption('Short', 2000, 1000), caption('Longer', 5000, 3000)];
    await s.cmd('POST', '/window/rect', { width: 1100, height: 700 });
    assert.deepEqual(await s.execute('return [innerWidth, innerHeight]'), [1100, 700]);
    await saveAndOpen(s, path, project);
    ptr = await realPointer(s, inputTool);
  });
  after(async () => {
    await app?.stop();
  });

  // Leaves the editor first, so that its autosave on leaving does not write over the new project.
  const reopen = async () => {
    await s.execute(`document.querySelector('[aria-label="Back to projects"]').click()`);
    await s.waitFor(`return !document.querySelector('[data-testid=editor]')`, { what: 'Home' });
    await saveAndOpen(s, path, project);
  };
  const clickAt = (x, y) => ptr([{ move: [x, y] }, { down: 1 }, { up: 1 }, { sleep: 150 }]);
  const clickPhoto = async () => {
    const p = await rectOf(s, '[data-testid=clip-block][data-idx="0"]');
    await clickAt(p.l + 200, (p.t + p.b) / 2);
    await s.waitFor(`return [...document.querySelectorAll('[data-testid=clip-block]')].some((e) => e.style.outline.includes('solid'))`, { what: 'the photo selected' });
  };

  test('a click at either end of a 1 s and a 3 s caption selects it and only it; a second click keeps it; Delete removes the caption', async () => {
    for (const [idx, text, end] of [[0, 'Short', 'left'], [0, 'Longer', 'right']]) {
      await clickPhoto();
      assert.deepEqual(await looksSelected(s), { clips: [0], fx: [] });
      const r = await fxRect(s, idx);
      // 3 px inside the end: on its trim handle.
      const x = end === 'left' ? r.l + 3 : r.r - 3;
      const y = (r.t + r.b) / 2;
      await clickAt(x, y);
      await s.waitFor(`return !!document.querySelector('#fx-start')`, { what: `the text panel for ${text}` });
      assert.deepEqual(await looksSelected(s), { clips: [], fx: [`C${text}`] }, `a click at the ${end} end of ${text}`);
      await clickAt(x, y);
      assert.deepEqual(await looksSelected(s), { clips: [], fx: [`C${text}`] }, `a second click on ${text}`);
      writeFileSync(join(shots, `${text.toLowerCase()}-selected.png`), await s.screenshot());
      // The click moved nothing: the caption keeps its times.
      assert.match(await s.execute(`return document.querySelector('[data-testid=fx-block]').title.split('\\n')[1]`), text === 'Short' ? /^2\.00s → 3\.00s$/ : /^5\.00s → 8\.00s$/);
      await pressRaw(s, 'Delete');
      await s.waitFor(`return ![...document.querySelectorAll('[data-testid=fx-block]')].some((b) => b.textContent === 'C${text}')`, { what: `${text} removed` });
      assert.equal(await s.execute(`return document.querySelectorAll('[data-testid=clip-block]').length`), 1, 'the photo stays');
    }
  });

  test('Tab goes from field to field of the text panel, the text colour included', async () => {
    project.timeline.fx_track = [caption('Tabbed', 1000, 3000)];
    await reopen();
    const r = await fxRect(s, 0);
    await clickAt((r.l + r.r) / 2, (r.t + r.b) / 2);
    await s.waitFor(`return !!document.querySelector('#fx-background')`, { what: 'the text panel' });
    await s.execute(`document.getElementById('fx-background').focus()`);
    await s.pressKeys('Tab');
    assert.equal(await s.execute('return document.activeElement.id'), 'fx-color');
    await s.pressKeys('Tab');
    assert.equal(await s.execute('return document.activeElement.id'), 'fx-start');
  });

  test('13 lanes of text scroll with the wheel to the last one, clear of the zoom control', async () => {
    project.timeline.fx_track = Array.from({ length: 13 }, (_, i) => caption(`Lane ${i}`, i * 100, 6000));
    await reopen();
    await s.waitFor(`return document.querySelectorAll('[data-testid=fx-block]').length === 13`, { what: '13 text clips' });
    const zoom = await rectOf(s, '[data-testid=zoom-control]');
    const view = await rectOf(s, '[data-testid=timeline-viewport]');
    const covered = (b) => b.l < zoom.r && zoom.l < b.r && b.t < zoom.b && zoom.t < b.b;
    const lanes = async () => Promise.all(Array.from({ length: 13 }, (_, i) => fxRect(s, i)));
    // Before and after the wheel, no lane in view lies under the zoom control.
    for (const b of await lanes()) if (b.t < view.b) assert.ok(!covered(b), `a lane under the zoom control: ${JSON.stringify([b, zoom])}`);
    const lastBefore = (await lanes())[12];
    assert.ok(lastBefore.b > view.b, 'the last lane starts out of view');
    await ptr([{ move: [(view.l + view.r) / 2, view.t + 80] }, { wheel: 5 }, { wheel: 5 }, { wheel: 5 }, { wheel: 5 }, { wheel: 5 }, { wheel: 5 }, { sleep: 300 }]);
    const last = (await lanes())[12];
    assert.ok(last.b <= view.b + 0.5 && last.t >= view.t, `the last lane is in view: ${JSON.stringify([last, view])}`);
    assert.ok(!covered(last), 'the zoom control covers the last lane');
    assert.equal(await s.execute(`return document.querySelector('[data-testid=timeline-viewport]').scrollLeft`), 0, 'the wheel scrolled sideways');
    writeFileSync(join(shots, 'thirteen-lanes-wheeled.png'), await s.screenshot());
  });
});
