// The timeline, transport and preview in the real window: seeking and scrubbing, zoom, menus and
// Escape, real playback through the local media server, and the preview after a split and a lift.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { centreOf, click, drag, pointer, pressRaw } from './pointer.mjs';
import { newImportedProject, saveAndOpen, startJourney } from './projects.mjs';
import { ffmpeg, root } from './support.mjs';

const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-editor');
mkdirSync(shots, { recursive: true });

// Opens the editor on a project built from `files` (imported through the core) and `track`.
async function openProject(s, home, name, files, track) {
  const { path, project } = await newImportedProject(s, home, name, files);
  project.timeline.video_track = track(project.media_pool);
  await saveAndOpen(s, path, project);
  return { path, project };
}

const timecode = (s) => s.execute(`return document.querySelector('[data-testid=timecode]').textContent`);
const zoomText = (s) => s.execute(`return document.querySelector('[data-testid=zoom-reset]').textContent`);

describe('timeline and playback', () => {
  let app, s, media;
  before(async () => {
    ({ app, s, media } = await startJourney());
    const clip = (name, seconds, colour) =>
      ffmpeg('-f', 'lavfi', '-i', `testsrc=size=320x240:rate=25:duration=${seconds}`, '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
        '-vf', `drawbox=c=${colour}@0.4:t=fill`, '-shortest', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '5', '-c:a', 'aac', join(media, name));
    await clip('a.mp4', 3, 'red');
    await clip('b.mp4', 3, 'blue');
    await clip('nine.mp4', 9, 'green');
  });
  after(async () => {
    await app?.stop();
  });

  test('ruler click during play stops there; scrub to both ends; Ctrl+wheel and the zoom buttons; Escape with the menu closes it and clears the selection', async () => {
    await openProject(s, app.home, 'Ruler', [join(media, 'a.mp4'), join(media, 'b.mp4')], (pool) => pool.map((m) => ({ media_id: m.id, in_ms: 0, out_ms: 3000, transition_in: 'hard_cut', filter: 'none' })));
    await s.execute(`document.querySelector('[data-testid=play]').click()`);
    await s.waitFor(`return document.querySelector('[data-testid=play]').textContent === '❚❚'`);
    const left = await s.execute(`return document.querySelector('[data-testid=ruler]').getBoundingClientRect().left`);
    const ry = (await centreOf(s, '[data-testid=ruler]'))[1];
    await click(s, [Math.round(left + 160), ry]); // 4 s at 40 px/s
    await sleep(200);
    assert.equal(await s.execute(`return document.querySelector('[data-testid=play]').textContent`), '▶');
    assert.equal(await timecode(s), '00:00:04.00 / 00:00:06.00');
    const head = await centreOf(s, '[data-testid=playhead]');
    await drag(s, [head[0], head[1] + 60], [5, head[1] + 60]);
    assert.equal(await timecode(s), '00:00:00.00 / 00:00:06.00');
    const head2 = await centreOf(s, '[data-testid=playhead]');
    await drag(s, [head2[0], head2[1] + 60], [1400, head2[1] + 60]);
    assert.equal(await timecode(s), '00:00:06.00 / 00:00:06.00');
    const vp = await centreOf(s, '[data-testid=timeline-viewport]');
    await s.execute(`document.querySelector('[data-testid=timeline-viewport]').dispatchEvent(new WheelEvent('wheel', { deltaY: 100, ctrlKey: true, bubbles: true, cancelable: true, clientX: ${vp[0]}, clientY: ${vp[1]} }))`);
    // A wheel update is rendered in a later task, not within the dispatch.
    await s.waitFor(`return document.querySelector('[data-testid=zoom-reset]').textContent === '32 px/s'`, { what: 'the zoom after Ctrl+wheel' });
    await s.execute(`document.querySelector('[title="Zoom in · Ctrl+Plus"]').click()`);
    assert.equal(await zoomText(s), '48 px/s');
    await s.execute(`document.querySelector('[title="Zoom out · Ctrl+Minus"]').click()`);
    assert.equal(await zoomText(s), '32 px/s');
    await s.execute(`document.querySelector('[data-testid=zoom-reset]').click()`);
    assert.equal(await zoomText(s), '40 px/s');
    await click(s, await centreOf(s, '[data-testid=clip-block][data-idx="1"]'));
    const text = await centreOf(s, '[data-testid=row-text]');
    await pointer(s, [{ move: text }, { down: 2 }, { up: 2 }]);
    await s.waitFor(`return !!document.querySelector('[data-testid=add-text-menu]')`, { what: 'the add-text menu' });
    await pressRaw(s, 'Escape');
    await s.waitFor(`return !document.querySelector('[data-testid=add-text-menu]')`);
    // The editor's own Escape ran too: the selection is gone.
    assert.equal(await s.execute(`return document.querySelector('[data-testid=clip-block][data-idx="1"]').style.outline`), '');
  });

  test('two files play: the video runs, the playhead neither goes back nor stands at the cut, and play ends at the total with ▶', async () => {
    await s.execute(`document.querySelector('[title="Stop (return playhead to 0)"]').click()`);
    const samples = await s.run(`
      document.querySelector('[data-testid=play]').click();
      const seen = []; let playedVideo = false, stalls = 0, maxStall = 0;
      const ms = (t) => { const [h, m, r] = t.split(' / ')[0].split(':'); const [sec, f] = r.split('.'); return ((+h * 60 + +m) * 60 + +sec) * 1000 + +f * 33; };
      await new Promise((done) => {
        const frame = () => {
          const v = document.querySelector('[data-testid=preview-video]');
          if (v && !v.paused && v.currentTime > 0.2) playedVideo = true;
          const now = ms(document.querySelector('[data-testid=timecode]').textContent);
          // Past the start (the first element may still be opening) and before the end.
          if (seen.length && now === seen[seen.length - 1] && now > 500 && now < 6000) { stalls++; maxStall = Math.max(maxStall, stalls); } else stalls = 0;
          seen.push(now);
          if (document.querySelector('[data-testid=play]').textContent === '▶' && seen.length > 5) return done();
          if (seen.length > 60 * 20) return done();
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      return { seen, playedVideo, maxStall, end: document.querySelector('[data-testid=timecode]').textContent };`);
    assert.equal(samples.playedVideo, true);
    // The element waiting at b.mp4's start takes over at the cut without holding the playhead.
    assert.ok(samples.maxStall < 30, `the playhead stood ${samples.maxStall} frames`);
    for (let i = 1; i < samples.seen.length; i++) assert.ok(samples.seen[i] >= samples.seen[i - 1], `went back at ${i}: ${samples.seen[i - 1]} → ${samples.seen[i]}`);
    assert.equal(samples.end, '00:00:06.00 / 00:00:06.00');
  });

  test('after a split at 3 s and a lift of 2–5 s the element is at 5 s within 3 frames of the cut, and the playhead does not stand at the cut', async () => {
    await openProject(s, app.home, 'Lift', [join(media, 'nine.mp4')], ([m]) => [{ media_id: m.id, in_ms: 0, out_ms: 9000, transition_in: 'hard_cut', filter: 'none' }]);
    const left = await s.execute(`return document.querySelector('[data-testid=ruler]').getBoundingClientRect().left`);
    const ry = (await centreOf(s, '[data-testid=ruler]'))[1];
    await click(s, [Math.round(left + 120), ry]);
    await pressRaw(s, 's');
    await click(s, [Math.round(left + 80), ry]);
    await pressRaw(s, 'i');
    await click(s, [Math.round(left + 200), ry]);
    await pressRaw(s, 'o');
    await s.execute(`document.querySelector('[title="Delete trimmed (lift between marks)"]').click()`);
    await s.waitFor(`return document.querySelector('[data-testid=timecode]').textContent === '00:00:02.00 / 00:00:06.00'`, { what: 'the lift' });
    await click(s, [Math.round(left + 40), ry]);
    const r = await s.run(`
      document.querySelector('[data-testid=play]').click();
      const ms = (t) => { const [h, m, rest] = t.split(' / ')[0].split(':'); const [sec, f] = rest.split('.'); return ((+h * 60 + +m) * 60 + +sec) * 1000 + +f * 33; };
      const trace = []; let passed = -1, frames = 0, okAt = -1, last = 0, stalls = 0, maxStall = 0, cutStall = 0;
      await new Promise((done) => {
        const frame = () => {
          frames++;
          const now = ms(document.querySelector('[data-testid=timecode]').textContent);
          if (now === last) { stalls++; maxStall = Math.max(maxStall, stalls); if (now >= 1800) cutStall = Math.max(cutStall, stalls); } else stalls = 0;
          last = now;
          if (passed < 0 && now >= 2000) passed = frames;
          const v = document.querySelector('[data-testid=preview-video]');
          if (passed >= 0 && okAt < 0 && v && v.currentTime >= 5) okAt = frames;
          if (frames % 60 === 0) trace.push([now, v && v.currentTime, v && v.paused, v && v.readyState, v && v.seeking, v && v.dataset.testid]);
          if (now >= 4000 || frames > 60 * 15) return done();
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      document.querySelector('[data-testid=play]').click();
      return { passed, okAt, maxStall, cutStall, trace };`);
    assert.ok(r.passed > 0 && r.okAt >= 0, JSON.stringify(r));
    assert.ok(r.okAt - r.passed <= 3, JSON.stringify(r));
    // The element waiting at 5 s takes over at the cut without holding the playhead (the clock's
    // give-up, 1.5 s, is 90 frames), and the clip just clicked into starts at once on play.
    assert.ok(r.cutStall < 30, JSON.stringify(r));
    assert.ok(r.maxStall < 30, JSON.stringify(r));
    writeFileSync(join(shots, 'after-lift.png'), await s.screenshot());
  });
});
