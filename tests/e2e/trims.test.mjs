// Trims and text slides under a real pointer (X events, so the web view makes its own clicks),
// released away from where they started: only the dragged clip changes, on disk too, the
// selection and the playhead stay, and one undo puts it back. While a clip's edge is held the
// preview shows that edge, and after the release the playhead's frame again.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { previewFrameAt, showsPicture } from './frames.mjs';
import { pressRaw, realPointer } from './pointer.mjs';
import { newImportedProject, saveAndOpen, startJourney } from './projects.mjs';
import { binary, ffmpeg, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-trims');
mkdirSync(shots, { recursive: true });

// A clip a second red, a second green and a second blue, so a frame tells its time; then a
// yellow clip and a magenta one.
const RED = [220, 40, 40];
const GREEN = [40, 200, 60];
const BLUE = [40, 60, 220];
const YELLOW = [230, 210, 40];
const MAGENTA = [210, 50, 200];
const hex = ([r, g, b]) => `0x${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
const PX = 40; // px a second at the editor's opening zoom
// The element may report the time of the frame it shows rather than the one asked for.
const FRAME = 0.041;

const TRACK = [['seq', 0, 3000], ['yellow', 0, 2000], ['magenta', 0, 2000]];
const FX = [['caption', 500, 2000], ['caption', 4000, 2000]];

const timecode = (s) => s.execute(`return document.querySelector('[data-testid=timecode]').textContent.split(' / ')[0]`);
const rectOf = (s, css) =>
  s.execute(`const b = document.querySelector(arguments[0]).getBoundingClientRect(); return { l: b.left, r: b.right, t: b.top, b: b.bottom, y: (b.top + b.bottom) / 2 };`, [css]);
// The selected clip block's index, or null.
const selected = (s) =>
  s.execute(`const b = [...document.querySelectorAll('[data-testid=clip-block]')].find((e) => e.style.outline.includes('solid')); return b ? Number(b.dataset.idx) : null;`);
const video = (s) =>
  s.execute(`const v = document.querySelector('[data-testid=preview-video]'); return v ? { src: decodeURIComponent(v.src), t: v.currentTime, seeking: v.seeking, ready: v.readyState } : null;`);

// Waits for the preview's video to be `name` at `sec` (within a frame), done seeking.
async function waitForVideo(s, name, sec, what) {
  const end = Date.now() + 60000;
  let v = null;
  while (Date.now() < end) {
    v = await video(s);
    if (v && v.src.includes(`/${name}-`) && Math.abs(v.t - sec) <= FRAME && !v.seeking && v.ready >= 2) return v;
    await sleep(100);
  }
  const log = await s.execute(`return window.__trimLog || []`);
  assert.fail(`${what}: the preview's video is ${JSON.stringify(v)}; events: ${JSON.stringify(log.slice(-30))}`);
}

describe('trims and text slides released away from where they started', { skip: realInput }, () => {
  let app, s, ptr, path, names;
  // The saved file's clips, as [media name, in, out] and [kind, start, duration].
  const onDisk = () => {
    const p = JSON.parse(readFileSync(path, 'utf8'));
    return {
      track: p.timeline.video_track.map((c) => [names.get(c.media_id), c.in_ms, c.out_ms]),
      fx: p.timeline.fx_track.map((f) => [f.kind, f.start_ms, f.duration_ms]),
    };
  };
  // The autosave writes a moment after an edit: wait for the file itself to say `want`.
  const waitForDisk = async (want, what) => {
    const end = Date.now() + 60000;
    let got = onDisk();
    while (JSON.stringify(got) !== JSON.stringify(want) && Date.now() < end) {
      await sleep(150);
      got = onDisk();
    }
    assert.deepEqual(got, want, what);
  };
  const undo = () => s.execute(`document.querySelector('[title="Undo (Ctrl+Z)"]').click()`);
  // Each journey starts from the saved project with the playhead at 3.5 s on the selected second clip.
  const state = async () => ({ selected: await selected(s), timecode: await timecode(s) });
  const START = { selected: 1, timecode: '00:00:03.15' };

  before(async () => {
    let media;
    ({ app, s, media } = await startJourney());
    const solid = (c, d) => `color=c=${hex(c)}:s=320x240:r=25:d=${d}`;
    await ffmpeg('-f', 'lavfi', '-i', solid(RED, 1), '-f', 'lavfi', '-i', solid(GREEN, 1), '-f', 'lavfi', '-i', solid(BLUE, 1),
      '-filter_complex', '[0:v][1:v][2:v]concat=n=3:v=1:a=0', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '5', join(media, 'seq.mp4'));
    for (const [name, c] of [['yellow', YELLOW], ['magenta', MAGENTA]]) {
      await ffmpeg('-f', 'lavfi', '-i', solid(c, 2), '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', join(media, `${name}.mp4`));
    }
    const made = await newImportedProject(s, app.home, 'Edges', ['seq', 'yellow', 'magenta'].map((n) => join(media, `${n}.mp4`)));
    path = made.path;
    const project = made.project;
    names = new Map(project.media_pool.map((m, i) => [m.id, ['seq', 'yellow', 'magenta'][i]]));
    project.timeline.video_track = TRACK.map(([, in_ms, out_ms], i) => ({ media_id: project.media_pool[i].id, in_ms, out_ms, transition_in: 'hard_cut', filter: 'none' }));
    project.timeline.fx_track = FX.map(([kind, start_ms, duration_ms], i) => ({ kind, start_ms, duration_ms, payload: { text: `Words ${i + 1}` } }));
    await saveAndOpen(s, path, project);
    ptr = await realPointer(s, inputTool);
    // What the window saw of the pointer, for a failure to tell.
    await s.execute(`window.__trimLog = []; const log = (e) => window.__trimLog.push([e.type, e.buttons, e.clientX, e.clientY, Math.round(performance.now())]);
      for (const t of ['mousedown', 'mouseup', 'click', 'blur']) window.addEventListener(t, log, true);
      let last = -1; window.addEventListener('mousemove', (e) => { if (e.buttons !== last) { last = e.buttons; log(e); } }, true);`);
    const ruler = await rectOf(s, '[data-testid=ruler]');
    // The window's first click can come before the page listens on a loaded machine: click until it seeks.
    for (let k = 0; k < 5 && (await timecode(s)) !== START.timecode; k++) {
      await ptr([{ move: [ruler.l + 3.5 * PX, ruler.y] }, { down: 1 }, { up: 1 }, { sleep: 400 }]);
    }
    assert.equal(await timecode(s), START.timecode, 'the seek to 3.5 s');
    const second = await rectOf(s, '[data-testid=clip-block][data-idx="1"]');
    await ptr([{ move: [second.l + 40, second.y] }, { down: 1 }, { up: 1 }, { sleep: 150 }]);
    await s.waitFor(`return !!document.querySelector('[data-testid=clip-block][data-idx="1"]').style.outline`, { what: 'the second clip selected' });
    assert.deepEqual(await state(), START);
  });
  after(async () => {
    await app?.stop();
  });

  test("a clip's out trim released on another row or off the timeline changes its out point only, and one undo puts it back", async () => {
    for (const [where, out] of [['music row', 2500], ['preview', 2250]]) {
      const first = await rectOf(s, '[data-testid=clip-block][data-idx="0"]');
      const x = first.r - 4;
      const dx = ((out - 3000) / 1000) * PX;
      const away = where === 'music row' ? (await rectOf(s, '[data-testid=row-music]')).y : (await rectOf(s, '[data-testid=preview]')).y;
      await ptr([{ move: [x, first.y] }, { down: 1 }, { glide: [x + dx, first.y], n: 6 }, { sleep: 100 }, { glide: [x + dx, away], n: 6 }, { sleep: 150 }]);
      // Held: the preview shows the clip's new last frame.
      await waitForVideo(s, 'seq', (out - 1) / 1000, `the out edge in the preview (${where})`);
      writeFileSync(join(shots, `out-held-${where.replace(' ', '-')}.png`), await s.screenshot());
      await ptr([{ up: 1 }, { sleep: 200 }]);
      await waitForDisk({ track: [['seq', 0, out], ...TRACK.slice(1)], fx: FX }, `the trim released over the ${where}`);
      assert.deepEqual(await state(), START, `released over the ${where}`);
      await undo();
      await waitForDisk({ track: TRACK, fx: FX }, `one undo after the trim released over the ${where}`);
      assert.deepEqual(await state(), START);
    }
  });

  test('a text clip slid along its row and released up over the Video row moves only that text clip', async () => {
    const block = await rectOf(s, '[data-testid=fx-block][data-idx="0"]');
    const video0 = await rectOf(s, '[data-testid=clip-block][data-idx="0"]');
    const x = (block.l + block.r) / 2;
    // One second later along the row, then up over the first clip, which the release must not select.
    await ptr([{ move: [x, block.y] }, { down: 1 }, { glide: [x + PX, block.y], n: 8 }, { sleep: 100 }, { glide: [x + PX, video0.y], n: 8 }, { sleep: 150 }]);
    writeFileSync(join(shots, 'slide-held.png'), await s.screenshot());
    await ptr([{ up: 1 }, { sleep: 200 }]);
    await waitForDisk({ track: TRACK, fx: [['caption', 1500, 2000], FX[1]] }, 'the slide');
    assert.deepEqual(await state(), START);
    writeFileSync(join(shots, 'slide-released.png'), await s.screenshot());
    await undo();
    await waitForDisk({ track: TRACK, fx: FX }, 'one undo after the slide');
  });

  test("a text clip's end trimmed and released off its block changes its length only", async () => {
    const block = await rectOf(s, '[data-testid=fx-block][data-idx="1"]');
    const clip2 = await rectOf(s, '[data-testid=clip-block][data-idx="2"]');
    const x = block.r - 4;
    await ptr([{ move: [x, block.y] }, { down: 1 }, { glide: [x + PX / 2, block.y], n: 6 }, { sleep: 100 }, { glide: [x + PX / 2, clip2.y], n: 8 }, { sleep: 150 }]);
    await ptr([{ up: 1 }, { sleep: 200 }]);
    await waitForDisk({ track: TRACK, fx: [FX[0], ['caption', 4000, 2500]] }, 'the text trim');
    assert.deepEqual(await state(), START);
    await undo();
    await waitForDisk({ track: TRACK, fx: FX }, 'one undo after the text trim');
  });

  test("a held in handle shows the clip's new first frame; the release shows the playhead's frame again", async () => {
    // Before: the playhead's clip, yellow.
    await waitForVideo(s, 'yellow', 0.5, 'the playhead clip in the preview');
    let frame = await previewFrameAt(s, join(shots, 'in-before.png'));
    for (let k = 0; k < 10 && !showsPicture(frame, YELLOW); k++) frame = (await sleep(200), await previewFrameAt(s, join(shots, 'in-before.png')));
    assert.ok(showsPicture(frame, YELLOW), 'the yellow clip under the playhead');

    // 1.25 s into the first clip: its green second.
    const first = await rectOf(s, '[data-testid=clip-block][data-idx="0"]');
    const x = first.l + 4;
    await ptr([{ move: [x, first.y] }, { down: 1 }, { glide: [x + 1.25 * PX, first.y], n: 10 }, { sleep: 200 }]);
    await waitForVideo(s, 'seq', 1.25, 'the new in point in the preview');
    frame = await previewFrameAt(s, join(shots, 'in-held.png'));
    for (let k = 0; k < 10 && !showsPicture(frame, GREEN); k++) frame = (await sleep(200), await previewFrameAt(s, join(shots, 'in-held.png')));
    assert.ok(showsPicture(frame, GREEN), `the green second while the handle is held: ${JSON.stringify(await video(s))}`);
    // Further on, into the blue second, and held there: the preview keeps up.
    await ptr([{ glide: [x + 2.25 * PX, first.y], n: 10 }, { sleep: 200 }]);
    await waitForVideo(s, 'seq', 2.25, 'the in point moved on');
    frame = await previewFrameAt(s, join(shots, 'in-held-further.png'));
    for (let k = 0; k < 10 && !showsPicture(frame, BLUE); k++) frame = (await sleep(200), await previewFrameAt(s, join(shots, 'in-held-further.png')));
    assert.ok(showsPicture(frame, BLUE), 'the blue second');

    await ptr([{ up: 1 }, { sleep: 200 }]);
    // The film is 4.75 s now: the 2 s caption at 4 s keeps its length and ends with it, in the same step.
    await waitForDisk({ track: [['seq', 2250, 3000], ...TRACK.slice(1)], fx: [FX[0], ['caption', 2750, 2000]] }, 'the in trim');
    assert.deepEqual(await state(), START);
    // The first clip is 0.75 s long now: the playhead, still at 3.5 s, falls 0.75 s into the magenta clip.
    await waitForVideo(s, 'magenta', 0.75, "the playhead's frame after the release");
    frame = await previewFrameAt(s, join(shots, 'in-released.png'));
    for (let k = 0; k < 10 && !showsPicture(frame, MAGENTA); k++) frame = (await sleep(200), await previewFrameAt(s, join(shots, 'in-released.png')));
    assert.ok(showsPicture(frame, MAGENTA), 'the magenta clip under the playhead');
    assert.ok(!showsPicture(frame, BLUE), 'the held edge is gone');
    await undo();
    await waitForDisk({ track: TRACK, fx: FX }, 'one undo after the in trim');
  });

  test("Escape while an edge is held brings the playhead's frame back and the release changes nothing", async () => {
    await waitForVideo(s, 'yellow', 0.5, 'the playhead clip in the preview');
    const first = await rectOf(s, '[data-testid=clip-block][data-idx="0"]');
    const x = first.r - 4;
    const music = await rectOf(s, '[data-testid=row-music]');
    await ptr([{ move: [x, first.y] }, { down: 1 }, { glide: [x - PX, first.y], n: 6 }, { sleep: 150 }]);
    await waitForVideo(s, 'seq', 1.999, 'the out edge in the preview');
    await pressRaw(s, 'Escape');
    await waitForVideo(s, 'yellow', 0.5, "the playhead's frame after Escape");
    // The window's picture may lag the page a few frames on a loaded machine.
    let frame = await previewFrameAt(s, join(shots, 'escaped.png'));
    for (let k = 0; k < 10 && !showsPicture(frame, YELLOW); k++) frame = (await sleep(200), await previewFrameAt(s, join(shots, 'escaped.png')));
    assert.ok(showsPicture(frame, YELLOW) && !showsPicture(frame, GREEN), 'the yellow clip under the playhead');
    // Released over another row: its click must not seek or select there.
    await ptr([{ glide: [x - PX, music.y], n: 4 }, { up: 1 }, { sleep: 400 }]);
    assert.deepEqual(await state(), START);
    assert.equal(await s.execute(`return document.querySelector('[data-testid=timecode]').textContent.split(' / ')[1]`), '00:00:07.00');
    assert.deepEqual(onDisk(), { track: TRACK, fx: FX });
    // Every journey before undid its own step: nothing to undo means Escape made none.
    assert.equal(await s.execute(`return document.querySelector('[title="Undo (Ctrl+Z)"]').disabled`), true);
  });
});
