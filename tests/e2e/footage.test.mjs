// Footage as cameras write it, in the real window: a PAL clip (720×576, pixels 64:45 wide) and a
// portrait photo in the preview beside frames of a real render at the same film time. A square
// drawn in the clip is square in both, and the photo shows the same band of itself in both.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ffmpeg, pixels, root } from './support.mjs';
import { previewFrameAt } from './frames.mjs';
import { newImportedProject, renderInWindow, saveAndOpen, seekPreview, startJourney } from './projects.mjs';

const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-footage');
mkdirSync(shots, { recursive: true });

const CLIP = [60, 170, 90];
// The portrait photo: a top band, its middle and a bottom band, a third of its height each.
const TOP = [220, 60, 60];
const MIDDLE = [60, 140, 220];
const BOTTOM = [230, 200, 40];
const hex = ([r, g, b]) => `0x${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
const near = (data, i, c, tol = 40) => Math.abs(data[i] - c[0]) <= tol && Math.abs(data[i + 1] - c[1]) <= tol && Math.abs(data[i + 2] - c[2]) <= tol;

// The white square's box, in pixels and as shares of the frame (null when there is none).
function brightBox({ w, h, data }) {
  let x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 3;
      if (data[i] > 200 && data[i + 1] > 200 && data[i + 2] > 200) (x0 = Math.min(x0, x)), (x1 = Math.max(x1, x)), (y0 = Math.min(y0, y)), (y1 = Math.max(y1, y));
    }
  if (x1 < 0) return null;
  return { aspect: (x1 - x0 + 1) / (y1 - y0 + 1), height: (y1 - y0 + 1) / h, top: y0 / h, left: x0 / w };
}

// Shares of the frame's height that show each band of the photo, down its middle column.
function bands({ w, h, data }) {
  const count = { top: 0, middle: 0, bottom: 0 };
  const x = Math.round(w / 2);
  for (let y = 0; y < h; y++) {
    const i = (y * w + x) * 3;
    if (near(data, i, TOP)) count.top++;
    else if (near(data, i, MIDDLE)) count.middle++;
    else if (near(data, i, BOTTOM)) count.bottom++;
  }
  return { top: count.top / h, middle: count.middle / h, bottom: count.bottom / h };
}

describe('footage as cameras write it', () => {
  let app, s, media;
  before(async () => {
    ({ app, s, media } = await startJourney());
    // A square of the displayed picture is 180×256 stored pixels of a PAL 16:9 frame.
    await ffmpeg('-f', 'lavfi', '-i', `color=c=${hex(CLIP)}:s=720x576:r=25:d=5,drawbox=x=270:y=160:w=180:h=256:color=white:t=fill,setsar=64/45`,
      '-f', 'lavfi', '-i', 'sine=frequency=440:duration=5', '-shortest', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast',
      '-g', '5', '-c:a', 'aac', join(media, 'pal.mp4'));
    await ffmpeg('-f', 'lavfi', '-i', `color=c=${hex(MIDDLE)}:s=600x900,drawbox=x=0:y=0:w=600:h=300:color=${hex(TOP)}:t=fill,` +
      `drawbox=x=0:y=600:w=600:h=300:color=${hex(BOTTOM)}:t=fill`, '-frames:v', '1', join(media, 'portrait.png'));
  });
  after(async () => {
    await app?.stop();
  });

  test('a PAL clip keeps its square square and a portrait photo shows the same band, in the preview as in the render', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Footage', [join(media, 'portrait.png'), join(media, 'pal.mp4')]);
    const [photo, clip] = project.media_pool;
    assert.equal(photo.kind, 'photo');
    assert.equal(clip.kind, 'video');
    project.settings.end_fade_ms = 0;
    project.timeline.video_track = [
      { media_id: photo.id, in_ms: 0, out_ms: 3000, still_duration_ms: 3000, transition_in: 'hard_cut', filter: 'none' },
      { media_id: clip.id, in_ms: 0, out_ms: 4000, transition_in: 'hard_cut', filter: 'none' },
    ];
    project.timeline.fx_track = [];
    await saveAndOpen(s, path, project);

    const out = join(app.home, 'footage.mp4');
    await renderInWindow(s, project, 'youtube_1080p', out);

    // The photo: 600×900 covering a 16:9 frame shows its middle 37.5 %: a little of each band.
    const photoRender = join(shots, 'photo-render.png');
    await ffmpeg('-i', out, '-ss', '1.5', '-frames:v', '1', photoRender);
    const rendered = pixels(photoRender);
    await seekPreview(s, 1500, 'photo');
    let preview = await previewFrameAt(s, join(shots, 'photo-window.png'));
    for (let i = 0; i < 15 && bands(preview).middle < 0.5; i++) {
      await sleep(200);
      preview = await previewFrameAt(s, join(shots, 'photo-window.png'));
    }
    const a = bands(rendered);
    const b = bands(preview);
    writeFileSync(join(shots, 'photo-bands.json'), JSON.stringify({ render: a, preview: b }, null, 1));
    assert.ok(Math.abs(a.middle - 0.889) < 0.02 && Math.abs(a.top - 0.056) < 0.02, `render bands ${JSON.stringify(a)}`);
    for (const band of ['top', 'middle', 'bottom'])
      assert.ok(Math.abs(a[band] - b[band]) <= 0.02, `photo ${band}: render ${a[band].toFixed(3)} preview ${b[band].toFixed(3)}`);

    // The clip, 1.5 s in: the square is square and as tall (a share of the frame) in both.
    const clipRender = join(shots, 'clip-render.png');
    await ffmpeg('-i', out, '-ss', '4.5', '-frames:v', '1', clipRender);
    const square = brightBox(pixels(clipRender));
    await seekPreview(s, 4500, 'video');
    let shown = await previewFrameAt(s, join(shots, 'clip-window.png'));
    for (let i = 0; i < 15 && !brightBox(shown); i++) {
      await sleep(200);
      shown = await previewFrameAt(s, join(shots, 'clip-window.png'));
    }
    const seen = brightBox(shown);
    writeFileSync(join(shots, 'clip-square.json'), JSON.stringify({ render: square, preview: seen }, null, 1));
    assert.ok(square && seen, `square render ${JSON.stringify(square)} preview ${JSON.stringify(seen)}`);
    for (const [which, box] of [['render', square], ['preview', seen]])
      assert.ok(box.aspect >= 0.97 && box.aspect <= 1.03, `${which}: the square is ${box.aspect.toFixed(3)} wide to tall`);
    assert.ok(Math.abs(square.height - 256 / 576) < 0.01, `render square height ${square.height}`);
    for (const edge of ['height', 'top', 'left'])
      assert.ok(Math.abs(square[edge] - seen[edge]) <= 0.02, `square ${edge}: render ${square[edge].toFixed(3)} preview ${seen[edge].toFixed(3)}`);
  });
});
