// What looks selected is what the editor acts on, in the real window at its smallest size, with
// real keys: a split before the selected clip keeps it selected and Delete removes it; a clicked
// caption lets go of the clip and Delete removes the caption; Ctrl+Z in a text field takes back
// the last word at once and the editor's undo never brings it back; six overlapping captions each
// take a press of their own, none under the zoom control.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { click } from './pointer.mjs';
import { newImportedProject, saveAndOpen, signInSimulated } from './projects.mjs';
import { binary, ffmpeg, launch, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-selection');
mkdirSync(shots, { recursive: true });
// Real key presses into the main window.
const keys = (...k) => promisify(execFile)(inputTool, ['keys', 'Vorn Studio', ...k]);

// The photo each clip shows (p0 … p3), in track order.
const clipLabels = (s) =>
  s.execute(`return [...document.querySelectorAll('[data-testid=clip-block]')].sort((a, b) => a.dataset.idx - b.dataset.idx).map((b) => /p\\d/.exec(b.textContent)?.[0])`);
const outlinedClip = (s) =>
  s.execute(`return [...document.querySelectorAll('[data-testid=clip-block]')].filter((b) => b.style.outline.includes('solid')).map((b) => /p\\d/.exec(b.textContent)?.[0])`);
const fxBlocks = (s) =>
  s.execute(`return [...document.querySelectorAll('[data-testid=fx-block]')].map((b) => { const r = b.getBoundingClientRect();
    return { idx: Number(b.dataset.idx), x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), t: r.top, b: r.bottom,
      selected: b.style.boxShadow.includes('var(--ink)'), text: b.textContent }; })`);

describe('what looks selected, at 1100 x 700', { skip: realInput }, () => {
  let app, s;
  before(async () => {
    app = await launch({ env: { VORN_DEV_SIM: '1' } });
    s = app.session;
    const media = join(app.home, 'media');
    mkdirSync(media, { recursive: true });
    const files = [];
    for (const [name, colour] of [['p0', 'red'], ['p1', 'green'], ['p2', 'blue'], ['p3', 'yellow']]) {
      files.push(join(media, `${name}.jpg`));
      await ffmpeg('-f', 'lavfi', '-i', `color=c=${colour}:size=320x240`, '-frames:v', '1', files[files.length - 1]);
    }
    await signInSimulated(s);
    const { path, project } = await newImportedProject(s, app.home, 'Select', files);
    project.timeline.video_track = project.media_pool.map((m) => ({ media_id: m.id, in_ms: 0, out_ms: m.duration_ms, transition_in: 'hard_cut', filter: 'none' }));
    // Six captions over one another in the film's first seconds, each 3 s.
    project.timeline.fx_track = Array.from({ length: 6 }, (_, i) => ({
      kind: 'caption', start_ms: i * 200, duration_ms: 3000,
      payload: { text: `Cap ${i}`, font_slug: 'playfair-display', font_size: 'medium', position: 'bottom', background: 'subtle', animation: 'fade', text_color: '#ffffff' },
    }));
    await s.cmd('POST', '/window/rect', { width: 1100, height: 700 });
    assert.deepEqual(await s.execute('return [innerWidth, innerHeight]'), [1100, 700]);
    await saveAndOpen(s, path, project);
  });
  after(async () => {
    await app?.stop();
  });

  test('a split before the selected clip keeps it selected, in the inspector too, and Delete removes it', async () => {
    const labels = await clipLabels(s);
    assert.deepEqual(labels, ['p0', 'p1', 'p2', 'p3']);
    const p2 = 'p2';
    await s.execute(`document.querySelector('[data-testid=clip-block][data-idx="2"]').click()`);
    await s.waitFor(`return document.querySelector('[data-testid=insp-media]')?.textContent.includes(${JSON.stringify(p2)})`, { what: 'the inspector on the third clip' });
    // The playhead into the first clip, then S and Delete from the keyboard.
    const ruler = await s.execute(`const r = document.querySelector('[data-testid=ruler]').getBoundingClientRect(); return [r.left, r.top + r.height / 2]`);
    await click(s, [Math.round(ruler[0] + 40), Math.round(ruler[1])]);
    await keys('key:s');
    await s.waitFor(`return document.querySelectorAll('[data-testid=clip-block]').length === 5`, { what: 'the split' });
    assert.deepEqual(await outlinedClip(s), [p2]);
    assert.ok((await s.execute(`return document.querySelector('[data-testid=insp-media]').textContent`)).includes(p2));
    await keys('key:Delete');
    await s.waitFor(`return document.querySelectorAll('[data-testid=clip-block]').length === 4`, { what: 'the delete' });
    const left = await clipLabels(s);
    assert.ok(!left.includes(p2), `${p2} is gone: ${left}`);
    assert.deepEqual(left, ['p0', 'p0', 'p1', 'p3']);
  });

  test('six overlapping captions lie in six lanes clear of the zoom control, and each press picks its own', async () => {
    const fx = await fxBlocks(s);
    assert.equal(fx.length, 6);
    const lanes = new Set(fx.map((f) => Math.round(f.t)));
    assert.equal(lanes.size, 6, `six lanes: ${JSON.stringify(fx)}`);
    const zoom = await s.execute(`const r = document.querySelector('[data-testid=zoom-control]').getBoundingClientRect(); return [r.top, r.bottom]`);
    const row = await s.execute(`const r = document.querySelector('[data-testid=row-text]').getBoundingClientRect(); return [r.top, r.bottom]`);
    assert.ok(row[1] <= zoom[0], `the Text row (${row}) ends above the zoom control (${zoom})`);
    assert.ok(row[1] <= 700, `the Text row ends inside the window: ${row}`);
    // The panel grew for the lanes: nothing to scroll up and down.
    const [sh, ch] = await s.execute(`const v = document.querySelector('[data-testid=timeline-viewport]'); return [v.scrollHeight, v.clientHeight]`);
    assert.ok(sh <= ch, `the rows fit the viewport: ${sh} > ${ch}`);
    await sleep(300);
    writeFileSync(join(shots, 'six-lanes.png'), await s.screenshot());
    for (const f of fx) {
      await click(s, [f.x, f.y]);
      await s.waitFor(`return [...document.querySelectorAll('[data-testid=fx-block]')].some((b) => Number(b.dataset.idx) === ${f.idx} && b.style.boxShadow.includes('var(--ink)'))`, {
        what: `caption ${f.idx} selected by its press`,
      });
      const now = await fxBlocks(s);
      assert.deepEqual(now.filter((b) => b.selected).map((b) => b.idx), [f.idx]);
      assert.deepEqual(await outlinedClip(s), [], 'no video clip looks selected with a caption');
    }
  });

  test('a clicked caption lets go of the video clip, and Delete removes the caption', async () => {
    await s.execute(`document.querySelector('[data-testid=clip-block][data-idx="1"]').click()`);
    await s.waitFor(`return [...document.querySelectorAll('[data-testid=clip-block]')].some((b) => b.style.outline.includes('solid'))`, { what: 'a clip selected' });
    const [first] = await fxBlocks(s);
    await click(s, [first.x, first.y]);
    await s.waitFor(`return [...document.querySelectorAll('[data-testid=fx-block]')].some((b) => b.style.boxShadow.includes('var(--ink)'))`, { what: 'the caption selected' });
    assert.deepEqual(await outlinedClip(s), []);
    const before = await clipLabels(s);
    await keys('key:Delete');
    await s.waitFor(`return document.querySelectorAll('[data-testid=fx-block]').length === 5`, { what: 'the caption deleted' });
    assert.deepEqual(await clipLabels(s), before, 'no video clip went');
    assert.ok(!(await fxBlocks(s)).some((f) => f.text.includes(first.text.slice(1))), 'the pressed caption is the one gone');
  });

  test('Ctrl+Z in a text field takes back the last word at once; the editor\'s undo does not bring it back', async () => {
    const [cap] = await fxBlocks(s);
    await click(s, [cap.x, cap.y]);
    await s.waitFor(`return !!document.querySelector('#fx-text')`, { what: 'the text field' });
    const was = await s.execute(`return document.querySelector('#fx-text').value`);
    const field = await s.execute(`const r = document.querySelector('#fx-text').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`);
    await click(s, field);
    await keys('key:ctrl+a', 'text:Happy day', 'sleep:300', 'key:ctrl+z');
    await s.waitFor(`return document.querySelector('#fx-text').value === 'Happy '`, { what: 'one word taken back' });
    await sleep(300);
    writeFileSync(join(shots, 'field-undo.png'), await s.screenshot());
    // Out of the field (a press on the ruler), the editor's undo goes on from there.
    const ruler = await s.execute(`const r = document.querySelector('[data-testid=ruler]').getBoundingClientRect(); return [r.left, r.top + r.height / 2]`);
    await click(s, [Math.round(ruler[0] + 20), Math.round(ruler[1])]);
    await keys('key:ctrl+z', 'sleep:200');
    const text = () => s.execute(`return [...document.querySelectorAll('[data-testid=fx-block]')].find((b) => Number(b.dataset.idx) === ${cap.idx}).textContent`);
    await s.waitFor(`return [...document.querySelectorAll('[data-testid=fx-block]')].find((b) => Number(b.dataset.idx) === ${cap.idx}).textContent.includes(${JSON.stringify(was)})`, {
      what: 'the text as it was before the typing',
    });
    assert.ok(!(await text()).includes('day'));
  });

  test('with more lanes than the window has room for, the rows scroll under their labels and the last lane is pressed clear of the zoom control', async () => {
    // Eight more captions at the playhead (0.5 s), over the ones there: thirteen lanes. The text
    // panel's first button adds a caption.
    for (let i = 0; i < 8; i++) {
      const n = (await fxBlocks(s)).length;
      await s.execute(`document.querySelector('[data-testid=text-panel] button').click()`);
      await s.waitFor(`return document.querySelectorAll('[data-testid=fx-block]').length === ${n + 1}`, { what: 'a caption added' });
    }
    const fx = await fxBlocks(s);
    const spans = await s.execute(`return [...document.querySelectorAll('[data-testid=fx-block]')].map((b) => b.title.split('\\n')[1])`);
    assert.equal(new Set(fx.map((f) => Math.round(f.t))).size, 13, JSON.stringify([fx.map((f) => f.t), spans]));
    const preview = await s.execute(`return document.querySelector('[data-testid=preview]').getBoundingClientRect().height`);
    assert.ok(preview >= 119, `the preview keeps its height: ${preview}`);
    const [sh, ch] = await s.execute(`const v = document.querySelector('[data-testid=timeline-viewport]'); return [v.scrollHeight, v.clientHeight]`);
    assert.ok(sh > ch, 'the rows scroll up and down');
    // Scrolled to the bottom, as the scroll bar would take it.
    await s.execute(`const v = document.querySelector('[data-testid=timeline-viewport]'); v.scrollTop = v.scrollHeight`);
    await sleep(200);
    const lowest = (await fxBlocks(s)).reduce((a, b) => (b.t > a.t ? b : a));
    const zoom = await s.execute(`const r = document.querySelector('[data-testid=zoom-control]').getBoundingClientRect(); return [r.top, r.bottom]`);
    assert.ok(lowest.b <= zoom[0], `the last lane (${lowest.t}–${lowest.b}) lies above the zoom control (${zoom})`);
    const [row, label] = await s.execute(`return [document.querySelector('[data-testid=row-text]'), [...document.querySelectorAll('[data-testid=track-label]')].find((e) => e.textContent === 'Text')]
      .map((e) => Math.round(e.getBoundingClientRect().top))`);
    assert.equal(label, row, 'the Text label moves with its row');
    await sleep(200);
    writeFileSync(join(shots, 'thirteen-lanes-scrolled.png'), await s.screenshot());
    await click(s, [lowest.x, lowest.y]);
    await s.waitFor(`return [...document.querySelectorAll('[data-testid=fx-block]')].some((b) => Number(b.dataset.idx) === ${lowest.idx} && b.style.boxShadow.includes('var(--ink)'))`, {
      what: 'the lowest caption selected by its press',
    });
  });
});
