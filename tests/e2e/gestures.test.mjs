// The timeline under a real pointer (X events, so the web view makes its own clicks): a gesture's
// release clicks nothing under it, every point of a transition badge opens its menu, the first
// clip's handles lie clear of the row labels, and the wheel scrolls and zooms.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { pressRaw, realPointer } from './pointer.mjs';
import { newImportedProject, saveAndOpen, startJourney } from './projects.mjs';
import { binary, ffmpeg, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-gestures');
mkdirSync(shots, { recursive: true });

const timecode = (s) => s.execute(`return document.querySelector('[data-testid=timecode]').textContent.split(' / ')[0]`);
const rectOf = (s, css, i = 0) =>
  s.execute(`const b = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect(); return { l: b.left, r: b.right, t: b.top, b: b.bottom };`, [css, i]);
// The selected clip block: its index and the first line of its tooltip.
const selected = (s) =>
  s.execute(`const b = [...document.querySelectorAll('[data-testid=clip-block]')].find((e) => e.style.outline.includes('solid'));
    return b ? [Number(b.dataset.idx), b.title.split('\\n')[0]] : null;`);

describe('timeline gestures under a real pointer', { skip: realInput }, () => {
  let app, s, media, ptr;
  before(async () => {
    ({ app, s, media } = await startJourney());
    for (const [name, colour] of [['a.mp4', 'red'], ['b.mp4', 'blue'], ['c.mp4', 'green']]) {
      await ffmpeg('-f', 'lavfi', '-i', `testsrc=size=320x240:rate=25:duration=3`, '-vf', `drawbox=c=${colour}@0.5:t=fill`, '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', join(media, name));
    }
    const { path, project } = await newImportedProject(s, app.home, 'Hands', ['a.mp4', 'b.mp4', 'c.mp4'].map((n) => join(media, n)));
    // 3 s, 2 s and 1 s long, so each block's tooltip tells which clip it is.
    project.timeline.video_track = project.media_pool.map((m, i) => ({ media_id: m.id, in_ms: 0, out_ms: 3000 - i * 1000, transition_in: 'hard_cut', filter: 'none' }));
    await saveAndOpen(s, path, project);
    ptr = await realPointer(s, inputTool);
  });
  after(async () => {
    await app?.stop();
  });

  test('a reorder released over the empty row selects the moved clip and leaves the playhead', async () => {
    const ruler = await rectOf(s, '[data-testid=ruler]');
    const ry = (ruler.t + ruler.b) / 2;
    await ptr([{ move: [ruler.l + 40, ry] }, { down: 1 }, { up: 1 }]); // 1 s at 40 px/s
    await s.waitFor(`return document.querySelector('[data-testid=timecode]').textContent.startsWith('00:00:01.00')`, { what: 'the seek to 1 s' });
    const first = await rectOf(s, '[data-testid=clip-block][data-idx="0"]');
    const y = (first.t + first.b) / 2;
    // From the middle of the 3 s clip to the empty row right of the last clip (6 s ends at 240 px).
    await ptr([{ move: [first.l + 60, y] }, { down: 1 }, { glide: [first.l + 300, y], n: 10 }, { sleep: 100 }]);
    writeFileSync(join(shots, 'reorder-dragging.png'), await s.screenshot());
    await ptr([{ up: 1 }, { sleep: 150 }]);
    await s.waitFor(`return document.querySelector('[data-testid=clip-block][data-idx="2"]').title.startsWith('Clip #3 · 3.00s')`, { what: 'the reorder' });
    assert.deepEqual(await selected(s), [2, 'Clip #3 · 3.00s on timeline']);
    assert.equal(await timecode(s), '00:00:01.00');
    writeFileSync(join(shots, 'reorder-released.png'), await s.screenshot());
  });

  test('the badge opens its menu at its left, middle and right thirds, the pointer coming from the clip', async () => {
    for (const third of [1, 3, 5]) {
      const badge = await rectOf(s, '[data-testid=transition-badge]');
      const x = badge.l + ((badge.r - badge.l) * third) / 6;
      const y = (badge.t + badge.b) / 2;
      // Come in from the block's left edge (over the trim handle), as a hand does.
      await ptr([{ move: [badge.l - 6, y + 20] }, { glide: [x, y], n: 4 }, { sleep: 200 }, { down: 1 }, { up: 1 }]);
      await s.waitFor(`return !!document.querySelector('[data-testid=transition-menu]')`, { what: `the menu from the badge's third ${(third + 1) / 2}` });
      await pressRaw(s, 'Escape');
      await s.waitFor(`return !document.querySelector('[data-testid=transition-menu]')`);
    }
  });

  test('the first clip starts right of the row labels and its left handle trims', async () => {
    const label = await s.execute(`return [...document.querySelectorAll('[data-testid=track-label]')].map((e) => e.getBoundingClientRect().right)`);
    const first = await rectOf(s, '[data-testid=clip-block][data-idx="0"]');
    assert.ok(label.length === 4 && label.every((r) => r <= first.l + 0.5), JSON.stringify({ label, first }));
    const hit = await s.execute(`return document.elementFromPoint(arguments[0], arguments[1]).closest('[data-testid]').dataset.testid`, [first.l + 4, (first.t + first.b) / 2]);
    assert.equal(hit, 'trim-left');
    const title = await s.execute(`return document.querySelector('[data-testid=clip-block][data-idx="0"]').title.split('\\n')[0]`);
    assert.equal(title, 'Clip #1 · 2.00s on timeline');
    const y = (first.t + first.b) / 2;
    const before = await selected(s);
    await ptr([{ move: [first.l + 4, y] }, { down: 1 }, { glide: [first.l + 24, y], n: 5 }, { sleep: 150 }]);
    // While the handle is held the time display already shows the trimmed total.
    await s.waitFor(`return document.querySelector('[data-testid=timecode]').textContent === '00:00:01.00 / 00:00:05.15'`, { what: 'the trimmed total while the handle is held' });
    writeFileSync(join(shots, 'trim-dragging.png'), await s.screenshot());
    await ptr([{ up: 1 }, { sleep: 150 }]);
    assert.equal(await s.execute(`return document.querySelector('[data-testid=clip-block][data-idx="0"]').title.split('\\n')[0]`), 'Clip #1 · 1.50s on timeline');
    // The trim released inside the block changed the selection no more than the playhead.
    assert.deepEqual(await selected(s), before);
    assert.equal(await timecode(s), '00:00:01.00');
  });

  test('the wheel scrolls; Ctrl+wheel zooms a step around the pointer; the zoom button keeps the playhead in view', async () => {
    const vpCss = '[data-testid=timeline-viewport]';
    const view = () => s.execute(`const v = document.querySelector(arguments[0]); return { left: v.scrollLeft, px: parseInt(document.querySelector('[data-testid=zoom-reset]').textContent) };`, [vpCss]);
    const vp = await rectOf(s, vpCss);
    const y = vp.t + 150;
    // Zoom in with a notch at the first clip's middle, twice: each at most 1.25×, that time kept under the pointer.
    const x = vp.l + 200;
    const timeAt = async () => {
      const v = await view();
      return ((v.left + 200) / v.px) * 1000;
    };
    for (let k = 0; k < 2; k++) {
      const before = await view();
      const t0 = await timeAt();
      await ptr([{ move: [x, y] }, { ctrlWheel: 4 }, { sleep: 200 }]);
      const after = await view();
      assert.ok(after.px > before.px && after.px <= Math.round(before.px * 1.25), JSON.stringify({ before, after }));
      assert.ok(Math.abs((await timeAt()) - t0) <= (1000 / after.px) * 2, JSON.stringify({ t0, t1: await timeAt(), after }));
    }
    // The plain wheel scrolls sideways, both ways.
    const z = await view();
    await ptr([{ wheel: 5 }, { wheel: 5 }, { sleep: 200 }]);
    const scrolled = await view();
    assert.ok(scrolled.left > z.left && scrolled.px === z.px, JSON.stringify({ z, scrolled }));
    await ptr([{ wheel: 4 }, { sleep: 200 }]);
    assert.ok((await view()).left < scrolled.left);
    // Back to the start: the playhead at 1 s is in view, and zooming in by the button keeps it where it is.
    await ptr([{ wheel: 4 }, { wheel: 4 }, { wheel: 4 }, { sleep: 200 }]);
    assert.equal((await view()).left, 0);
    const headX = () => s.execute(`return document.querySelector('[data-testid=playhead]').getBoundingClientRect().left`);
    const h0 = await headX();
    await s.execute(`document.querySelector('[title^="Zoom in"]').click()`);
    await sleep(200);
    assert.ok(Math.abs((await headX()) - h0) <= 2, JSON.stringify({ h0, h1: await headX() }));
    // Scrolled away from it, the button brings the playhead into view.
    await ptr([{ wheel: 5 }, { wheel: 5 }, { wheel: 5 }, { wheel: 5 }, { wheel: 5 }, { wheel: 5 }, { sleep: 200 }]);
    assert.ok((await headX()) < vp.l, JSON.stringify({ head: await headX(), vp }));
    await s.execute(`document.querySelector('[title^="Zoom in"]').click()`);
    await sleep(200);
    const h2 = await headX();
    assert.ok(h2 >= vp.l && h2 <= vp.r, JSON.stringify({ h2, vp }));
    writeFileSync(join(shots, 'zoomed.png'), await s.screenshot());
    await s.execute(`document.querySelector('[data-testid=zoom-reset]').click()`);
  });

  test("near the window's bottom the add-text menu opens upward, inside the window", async () => {
    const row = await rectOf(s, '[data-testid=row-text]');
    await ptr([{ move: [row.l + 200, row.b - 4] }, { down: 3 }, { up: 3 }, { sleep: 200 }]);
    await s.waitFor(`return !!document.querySelector('[data-testid=add-text-menu]')`, { what: 'the add-text menu' });
    const menu = await rectOf(s, '[data-testid=add-text-menu]');
    const h = await s.execute(`return window.innerHeight`);
    assert.ok(menu.b <= h && menu.b <= row.b, JSON.stringify({ menu, h, row }));
    writeFileSync(join(shots, 'add-text-menu.png'), await s.screenshot());
    await pressRaw(s, 'Escape');
    await s.waitFor(`return !document.querySelector('[data-testid=add-text-menu]')`);
  });

  test('in play the view turns page by page with the playhead, and stops following once the user scrolls', async () => {
    // 6 s at 240 px/s is wider than the view.
    for (let k = 0; k < 6; k++) await s.execute(`document.querySelector('[title^="Zoom in"]').click()`);
    await s.execute(`document.querySelector('[title="Stop (return playhead to 0)"]').click()`);
    const vw = await s.execute(`return document.querySelector('[data-testid=timeline-viewport]').clientWidth`);
    const r = await s.run(`
      const v = document.querySelector('[data-testid=timeline-viewport]');
      const head = () => document.querySelector('[data-testid=playhead]').getBoundingClientRect().left - v.getBoundingClientRect().left;
      document.querySelector('[data-testid=play]').click();
      const seen = [];
      await new Promise((done) => {
        const frame = () => {
          seen.push([Math.round(v.scrollLeft), Math.round(head())]);
          if (v.scrollLeft > 0 || seen.length > 60 * 8) return done();
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      return { seen: seen.slice(-3), left: v.scrollLeft, head: head() };`);
    assert.ok(r.left > 0 && r.head >= 0 && r.head < vw, JSON.stringify({ r, vw }));
    // The user's wheel takes the view back to the start; play goes on without pulling it along.
    await ptr([{ wheel: 4 }, { wheel: 4 }, { wheel: 4 }, { wheel: 4 }, { wheel: 4 }, { wheel: 4 }, { wheel: 4 }, { wheel: 4 }, { sleep: 600 }]);
    const after = await s.execute(`return [document.querySelector('[data-testid=timeline-viewport]').scrollLeft, document.querySelector('[data-testid=play]').textContent]`);
    assert.deepEqual(after, [0, '❚❚']);
    await s.execute(`document.querySelector('[data-testid=play]').click()`);
    await s.execute(`document.querySelector('[data-testid=zoom-reset]').click()`);
  });
});
