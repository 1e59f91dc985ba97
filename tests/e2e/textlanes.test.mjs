// The demo package's Text row in the real window: its title and its caption overlap in time and
// lie in lanes of their own, every label readable, and a press on either one picks that one.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { click, drag } from './pointer.mjs';
import { startJourney } from './projects.mjs';
import { root } from './support.mjs';

const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-textlanes');
mkdirSync(shots, { recursive: true });

const blocks = (s) =>
  s.execute(`return [...document.querySelectorAll('[data-testid=fx-block]')]
    .sort((a, b) => a.dataset.idx - b.dataset.idx)
    .map((b) => { const r = b.getBoundingClientRect(); const label = b.querySelector('span:last-of-type');
      const lr = label.getBoundingClientRect();
      return { idx: Number(b.dataset.idx), l: r.left, r: r.right, t: r.top, b: r.bottom, text: label.textContent,
        label: [lr.left, lr.right, lr.top, lr.bottom] }; })`);

const overlaps = (a, b) => a[0] < b[1] && b[0] < a[1] && a[2] < b[3] && b[2] < a[3];

describe('the demo project\'s Text row', () => {
  let app, s;
  before(async () => {
    ({ app, s } = await startJourney());
    await s.clickButton('Import from Mobile Event…');
    await s.clickButton('Mobile event');
    const input = await s.find('[role=dialog] input');
    await s.cmd('POST', `/element/${input}/clear`, {});
    await s.typeText('[role=dialog] input', 'demo');
    await s.pressKeys('Enter');
    await s.clickButton('Download & Create Project', { timeout: 20000 });
    await s.clickButton('Open Project', { timeout: 60000 });
    await s.waitFor(`return document.querySelectorAll('[data-testid=fx-block]').length === 2`, { what: 'the editor with two text clips', timeout: 20000 });
  });
  after(async () => {
    await app?.stop();
  });

  test('the title and the caption lie in two lanes; nothing overprints; each press picks its own clip', async () => {
    const [title, caption] = await blocks(s);
    assert.ok(title.l < caption.r && caption.l < title.r, `they overlap in time: ${JSON.stringify([title, caption])}`);
    assert.ok(caption.t >= title.b, `the caption lies below the title: ${JSON.stringify([title, caption])}`);
    assert.ok(!overlaps(title.label, caption.label), 'the labels overprint');
    const row = await s.execute(`const r = document.querySelector('[data-testid=row-text]').getBoundingClientRect(); return [r.top, r.bottom]`);
    assert.ok(title.t >= row[0] && caption.b <= row[1], `both inside the row ${row}`);
    const label = await s.execute(`const l = [...document.querySelectorAll('[data-testid=track-label]')].find((e) => e.textContent === 'Text').getBoundingClientRect(); return [l.top, l.bottom]`);
    assert.deepEqual(label.map(Math.round), row.map(Math.round), 'the Text label is as high as its row');
    await sleep(300);
    writeFileSync(join(shots, 'demo-text-row.png'), await s.screenshot());

    // A press where only the caption is: the caption is selected, the title not.
    const selected = () => s.execute(`return [...document.querySelectorAll('[data-testid=fx-block]')].filter((b) => b.style.zIndex === '2').map((b) => Number(b.dataset.idx))`);
    const cx = Math.round((Math.max(title.l, caption.l) + Math.min(title.r, caption.r)) / 2);
    await click(s, [cx, Math.round((caption.t + caption.b) / 2)]);
    await s.waitFor(`return !!document.querySelector('#fx-start')`, { what: 'the text panel' });
    assert.deepEqual(await selected(), [1]);
    await click(s, [cx, Math.round((title.t + title.b) / 2)]);
    await s.waitFor(`return [...document.querySelectorAll('[data-testid=fx-block]')].some((b) => b.dataset.idx === '0' && b.style.zIndex === '2')`, { what: 'the title selected' });
    assert.deepEqual(await selected(), [0]);

    // A slide of the caption moves the caption only.
    const startOf = (i) => s.execute(`return [...document.querySelectorAll('[data-testid=fx-block]')].find((b) => b.dataset.idx === '${i}').title.split('\\n')[1]`);
    const before = [await startOf(0), await startOf(1)];
    const y = Math.round((caption.t + caption.b) / 2);
    await drag(s, [cx, y], [cx + 60, y]);
    await s.waitFor(`return [...document.querySelectorAll('[data-testid=fx-block]')].find((b) => b.dataset.idx === '1').title.split('\\n')[1] !== ${JSON.stringify(before[1])}`, { what: 'the caption moved' });
    assert.equal(await startOf(0), before[0], 'the title moved too');
    await sleep(300);
    writeFileSync(join(shots, 'demo-text-row-slid.png'), await s.screenshot());
  });
});
