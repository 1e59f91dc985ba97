// Photos at a camera's size in the real window: the pool's tiles and the preview show the core's
// small copies (from the project's thumbnail folder), never the photos themselves, so the web
// process's memory with 24 MP photos stays within a bound of the same pool of 2 MP photos; a
// slideshow with crossfades never has a frame without a picture at a photo change.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { memoryOf, webProcesses } from './procs.mjs';
import { cameraPhotos, SIZES } from './photos.mjs';
import { clickRuler, newImportedProject, saveAndOpen, startJourney } from './projects.mjs';

const COUNT = 6;
const HOLD_MS = 2500;

// The local file behind a media-server address (its path is percent-encoded after the token).
const fileOf = (url) => decodeURIComponent(new URL(url).pathname.split('/').slice(2).join('/')).replace(/^\/*/, '/');

async function runPool(size) {
  const { app, s, media } = await startJourney();
  try {
    const [w, h] = SIZES[size];
    const files = await cameraPhotos(join(media, size), w, h, COUNT);
    const { path, project } = await newImportedProject(s, app.home, `Photos ${size}`, files);
    const copies = await s.call('invoke', 'media_preview_picture', { projectPath: path, mediaId: project.media_pool[0].id, sourcePath: project.media_pool[0].path });
    if (!copies.ok && /not found/i.test(copies.error ?? '')) return { skipped: 'this core makes no preview copies yet' };
    project.timeline.video_track = project.media_pool.map((m) => ({ media_id: m.id, in_ms: 0, out_ms: HOLD_MS, transition_in: 'crossfade', filter: 'none' }));
    project.timeline.fx_track = [];
    await saveAndOpen(s, path, project);
    const web = webProcesses(app.pid());
    const atOpen = web.map((p) => memoryOf(p.pid)?.rss ?? 0);
    // Every tile's picture, once there.
    const tiles = await s.waitFor(
      `const imgs = [...document.querySelectorAll('[data-testid=media-tile] img')];
       if (imgs.length < ${COUNT} || !imgs.every((i) => i.complete && i.naturalWidth > 0)) return null;
       return imgs.map((i) => ({ src: i.src, w: i.naturalWidth, h: i.naturalHeight }))`,
      { what: 'every tile with its picture', timeout: 60000 },
    );
    // Each photo in the preview after a click on the ruler.
    const previews = [];
    for (let k = 0; k < COUNT; k++) {
      await clickRuler(s, k * (HOLD_MS - 600) + 1200);
      previews.push(
        await s.waitFor(
          `const i = document.querySelector('[data-testid=preview-photo]');
           return i && i.complete && i.naturalWidth > 0 && i.style.visibility !== 'hidden' ? { src: i.src, w: i.naturalWidth, h: i.naturalHeight } : null`,
          { what: `photo ${k} in the preview`, timeout: 30000 },
        ),
      );
    }
    // The slideshow played: every frame has a picture (the photo, or the one held over the change).
    const gaps = await s.run(`
      const frames = [];
      const loop = () => {
        const photo = document.querySelector('[data-testid=preview-photo]');
        const held = document.querySelector('[data-testid=preview-held]');
        const shows = (photo && photo.complete && photo.naturalWidth > 0 && photo.style.visibility !== 'hidden') || (held && held.style.visibility === 'visible');
        frames.push(!!shows);
        if (frames.length < 600 && !window.__stop) requestAnimationFrame(loop);
      };
      document.querySelector('[data-testid=play]').click();
      await new Promise((r) => { requestAnimationFrame(loop); setTimeout(r, ${COUNT * (HOLD_MS - 600)}); });
      window.__stop = true;
      document.querySelector('[data-testid=play]').click();
      return { frames: frames.length, without: frames.filter((f) => !f).length };`);
    const peak = Math.max(...web.map((p) => memoryOf(p.pid)?.hwm ?? 0));
    return { files, project, tiles, previews, gaps, atOpen: Math.max(...atOpen), peak };
  } finally {
    await app.stop();
  }
}

describe('camera-size photos in the pool and the preview', () => {
  test('tiles and preview come from the copies; 24 MP costs the web process about what 2 MP does; no frame without a picture', async (t) => {
    const control = await runPool('2mp');
    if (control.skipped) return t.skip(control.skipped);
    const big = await runPool('24mp');
    for (const run of [control, big]) {
      const originals = new Set(run.project.media_pool.map((m) => m.path));
      for (const tile of run.tiles) {
        const file = fileOf(tile.src);
        assert.ok(!originals.has(file) && file.includes('.thumbs/'), `a tile shows ${file}, not a copy in the thumbnail folder`);
        assert.ok(Math.max(tile.w, tile.h) <= 640, `a tile's picture is ${tile.w}×${tile.h}`);
      }
      for (const p of run.previews) {
        const file = fileOf(p.src);
        assert.ok(!originals.has(file) && file.includes('.thumbs/'), `the preview shows ${file}, not a copy in the thumbnail folder`);
        assert.ok(Math.max(p.w, p.h) <= 2600, `the preview's picture is ${p.w}×${p.h}`);
      }
      assert.equal(run.gaps.without, 0, `${run.gaps.without} of ${run.gaps.frames} frames of the slideshow had no picture`);
    }
    // The copies cost the same whatever the photo's size; a little room for the copies' own detail.
    assert.ok(big.peak <= control.peak * 1.25 + 64, `web process peak ${big.peak.toFixed(0)} MiB with 24 MP photos against ${control.peak.toFixed(0)} MiB with 2 MP`);
  });
});
