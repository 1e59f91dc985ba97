// The timeline is the film, in the real window: a clip, two photos and a clip joined by a
// crossfade, a dip to black and a hard cut, a caption over the third shot and a title card added
// from the text panel in the film's last second, exported through the dialog. The editor's time
// at the end is the file's length; the export shows the caption over the shot the preview showed
// and the title in its last second.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';

import { binary, colourShares, ffmpeg, pixels, root } from './support.mjs';
import { classify, edgesOf, previewFrameAt, showsPicture } from './frames.mjs';
import { clickRuler, newImportedProject, saveAndOpen, startJourney } from './projects.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-filmtime');
mkdirSync(shots, { recursive: true });
const run = promisify(execFile);

// Solid colours, so a frame tells which shot it is.
const CLIP_A = [200, 70, 60];
const PHOTO_1 = [60, 140, 220];
const PHOTO_2 = [230, 200, 60];
const CLIP_B = [60, 170, 90];
const TITLE_BOX = [10, 10, 12];
const hex = ([r, g, b]) => `0x${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
const PX_PER_SEC = 40;

/** "hh:mm:ss.ff" (ff in 33 ms units) back to milliseconds. */
const timecodeMs = (t) => {
  const [h, m, rest] = t.split(':');
  const [sec, f] = rest.split('.');
  return ((Number(h) * 60 + Number(m)) * 60 + Number(sec)) * 1000 + Number(f) * 33;
};
const timecode = (s) => s.execute(`return document.querySelector('[data-testid=timecode]').textContent`);

async function exportFrame(file, ms, name) {
  const png = join(shots, `${name}-export.png`);
  await ffmpeg('-ss', String(ms / 1000), '-i', file, '-frames:v', '1', png);
  return pixels(png);
}

const openTab = (s, name) => s.execute(`[...document.querySelectorAll('[role=tab]')].find(t => t.textContent === ${JSON.stringify(name)}).click()`);

describe('the timeline is the film', { skip: realInput }, () => {
  let app, s, media;
  before(async () => {
    ({ app, s, media } = await startJourney());
    const clip = (colour, seconds, file) =>
      ffmpeg('-f', 'lavfi', '-i', `color=c=${hex(colour)}:s=640x360:r=25:d=${seconds}`, '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
        '-shortest', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '5', '-c:a', 'aac', join(media, file));
    await clip(CLIP_A, 5, 'a.mp4');
    await clip(CLIP_B, 3, 'b.mp4');
    await ffmpeg('-f', 'lavfi', '-i', `color=c=${hex(PHOTO_1)}:s=800x450`, '-frames:v', '1', join(media, 'one.png'));
    await ffmpeg('-f', 'lavfi', '-i', `color=c=${hex(PHOTO_2)}:s=800x450`, '-frames:v', '1', join(media, 'two.png'));
  });
  after(async () => {
    await app?.stop();
  });

  test('joins overlap as they render: the time at the end is the file, the caption and title land where they were placed', async () => {
    const files = ['a.mp4', 'one.png', 'two.png', 'b.mp4'].map((f) => join(media, f));
    const { path, project } = await newImportedProject(s, app.home, 'Film time', files);
    const [a, one, two, b] = project.media_pool;
    project.settings.end_fade_ms = 0;
    project.timeline.video_track = [
      { media_id: a.id, in_ms: 0, out_ms: 5000, transition_in: 'hard_cut', filter: 'none' },
      { media_id: one.id, in_ms: 0, out_ms: 2500, transition_in: 'crossfade', filter: 'none' },
      { media_id: two.id, in_ms: 0, out_ms: 2500, transition_in: 'dip_to_black', filter: 'none' },
      { media_id: b.id, in_ms: 0, out_ms: 3000, transition_in: 'hard_cut', filter: 'none' },
    ];
    // The third shot is on screen from the middle of its dip (6.6 s) to 8.8 s in the film.
    const CAPTION = { start: 7000, duration: 1500 };
    project.timeline.fx_track = [
      { kind: 'caption', start_ms: CAPTION.start, duration_ms: CAPTION.duration, payload: { text: 'The first dance', position: 'bottom', background: 'strong' } },
    ];
    await saveAndOpen(s, path, project);

    // 5 + 2.5 + 2.5 + 3 s, less two 0.6 s overlaps: 11.8 s, not 13.
    assert.equal((await timecode(s)).split(' / ')[1], '00:00:11.24');
    const lefts = await s.execute(`return [...document.querySelectorAll('[data-testid=clip-block]')].sort((p, q) => p.dataset.idx - q.dataset.idx).map((b) => parseFloat(b.style.left))`);
    assert.deepEqual(lefts, [0, 4.4, 6.3, 8.8].map((t) => t * PX_PER_SEC));
    const joins = await s.execute(`return [...document.querySelectorAll('[data-testid=join-mark]')].map((m) => m.dataset.join + ' ' + m.style.width).sort()`);
    assert.deepEqual(joins, ['crossfade 24px', 'dip_to_black 24px', 'hard_cut 0px']);
    writeFileSync(join(shots, 'timeline.png'), await s.screenshot());

    // A title card added from the text panel in the film's last second ends with the film.
    await clickRuler(s, 11000);
    await s.waitFor(`return document.querySelector('[data-testid=timecode]').textContent.startsWith('00:00:11.00')`, { what: 'the playhead at 11 s' });
    await openTab(s, 'text');
    await s.clickButton('+ Title');
    await s.waitFor(`return document.body.textContent.includes('Edit Title')`, { what: 'the title editor' });
    assert.equal(await s.execute(`return document.getElementById('fx-start').value`), '11000');
    assert.equal(await s.execute(`return document.getElementById('fx-duration').value`), '800');
    // The indicator may still read "All changes saved" from before the edit: wait for the file itself.
    const deadline = Date.now() + 60000;
    let saved = JSON.parse(readFileSync(path, 'utf8'));
    while (saved.timeline.fx_track.length < 2 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
      saved = JSON.parse(readFileSync(path, 'utf8'));
    }
    assert.deepEqual(saved.timeline.fx_track.map((f) => [f.kind, f.start_ms, f.duration_ms]), [['caption', 7000, 1500], ['title', 11000, 800]]);

    // The preview at the caption's middle: the third shot under the caption.
    const mid = CAPTION.start + CAPTION.duration / 2;
    await clickRuler(s, mid);
    await s.waitFor(`const i = document.querySelector('[data-testid=preview-photo]'); return !!i && i.complete && i.naturalWidth > 0`, { what: 'the photo in the preview' });
    let preview = await previewFrameAt(s, join(shots, 'caption-window.png'));
    for (let i = 0; i < 15 && !showsPicture(preview, PHOTO_2); i++) {
      await sleep(200);
      preview = await previewFrameAt(s, join(shots, 'caption-window.png'));
    }
    assert.ok(showsPicture(preview, PHOTO_2), 'the preview shows the second photo at the caption');
    assert.ok(edgesOf(classify(preview, PHOTO_2), 'box'), 'the caption box in the preview');

    // Export through the dialog.
    const out = join(app.home, 'out', 'film');
    mkdirSync(dirname(out), { recursive: true });
    await s.clickButton('Export…');
    await s.waitFor(`return document.querySelectorAll('[data-preset]').length === 4`, { what: 'four presets' });
    assert.equal(await s.execute(`return document.querySelector('[data-testid=render-length]').textContent`), 'Film length 00:00:11.24 · 4 clips');
    await Promise.all([
      s.clickButton('Render…'),
      run(inputTool, ['keys', 'Export', 'sleep:400', 'ctrl+a', `text:${out}`, 'sleep:400', 'Return-until-closed']),
    ]);
    await s.waitFor(`return document.body.textContent.includes('✓ Render complete')`, { timeout: 240000, what: 'the render to end' });
    const file = `${out}.mp4`;
    const totals = await s.execute(`return window.vornDebug.lastEvents.filter((e) => e.event === 'render:progress').map((e) => e.payload.total_ms)`);
    assert.deepEqual([...new Set(totals)], [11800]);
    await s.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Done').click()`);

    // The time display with the playhead at the end, against ffprobe: within one frame.
    // Past the film's end (a click there puts the playhead at the end), inside the visible ruler.
    await clickRuler(s, 12500);
    const [atEnd, total] = (await timecode(s)).split(' / ');
    assert.equal(atEnd, total);
    const { stdout } = await run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=duration', '-of', 'csv=p=0', file]);
    const probed = Number(stdout.trim()) * 1000;
    assert.ok(Math.abs(timecodeMs(atEnd) - probed) <= 1000 / 30 + 1, `display ${atEnd} file ${probed} ms`);

    // The export at the caption's middle: the same shot, under the caption.
    const frame = await exportFrame(file, mid, 'caption');
    assert.ok(showsPicture(frame, PHOTO_2), 'the export shows the second photo at the caption');
    assert.ok(edgesOf(classify(frame, PHOTO_2), 'box'), 'the caption box in the export');
    // The title card fills the export's last second; the second before it is the last clip.
    const before = await exportFrame(file, 10500, 'before-title');
    const last = await exportFrame(file, 11500, 'title');
    assert.ok(colourShares(before, CLIP_B).near > 0.9, 'the last clip before the title');
    assert.ok(colourShares(last, TITLE_BOX).near > 0.8, 'the title card in the last second');
  });
});
