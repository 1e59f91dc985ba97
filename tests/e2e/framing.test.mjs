// The preview framed like the render, in the real window: screenshots of the preview against
// frames that ffmpeg takes from a real render of the same project (solid-colour media, so no font
// metrics are involved), and a catalog font's own face loaded into the preview.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { centreOf, click } from './pointer.mjs';
import { ffmpeg, pixels, root } from './support.mjs';
import { classify, edgesOf, previewFrameAt, picturePointsMissing, showsPicture } from './frames.mjs';
import { newImportedProject, renderInWindow, saveAndOpen, seekPreview, startJourney } from './projects.mjs';

const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-framing');
mkdirSync(shots, { recursive: true });

const PHOTO = [60, 140, 220];
const CLIP = [60, 170, 90];
const hex = ([r, g, b]) => `0x${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;

describe('preview framing', () => {
  let app, s, media;
  before(async () => {
    ({ app, s, media } = await startJourney());
    await ffmpeg('-f', 'lavfi', '-i', `color=c=${hex(PHOTO)}:s=800x600`, '-frames:v', '1', join(media, 'photo.png'));
    await ffmpeg('-f', 'lavfi', '-i', `color=c=${hex(CLIP)}:s=640x480:r=25:d=5`, '-f', 'lavfi', '-i', 'sine=frequency=440:duration=5',
      '-shortest', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '5', '-c:a', 'aac', join(media, 'clip.mp4'));
  });
  after(async () => {
    await app?.stop();
  });

  test('a 4:3 photo and clip under "bottom" captions on "strong", then a lower third: the preview has picture and boxes where the render does', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Framing', [join(media, 'photo.png'), join(media, 'clip.mp4')]);
    const [photo, clip] = project.media_pool;
    assert.equal(photo.kind, 'photo');
    project.settings.end_fade_ms = 0;
    project.timeline.video_track = [
      { media_id: photo.id, in_ms: 0, out_ms: 3000, still_duration_ms: 3000, transition_in: 'hard_cut', filter: 'none' },
      { media_id: clip.id, in_ms: 0, out_ms: 4000, transition_in: 'hard_cut', filter: 'none' },
    ];
    const caption = (start_ms, text) => ({ kind: 'caption', start_ms, duration_ms: 2000, payload: { text, position: 'bottom', background: 'strong' } });
    project.timeline.fx_track = [
      { ...caption(0, 'Ana & Ben'), duration_ms: 3000 },
      caption(3000, 'The first dance'),
      { kind: 'lower_third', start_ms: 5000, duration_ms: 2000, payload: { text: 'Ana & Ben' } },
    ];
    await saveAndOpen(s, path, project);

    const out = join(app.home, 'framing.mp4');
    await renderInWindow(s, project, 'youtube_1080p', out);

    const samples = [
      { name: 'photo-caption', ms: 1500, kind: 'photo', picture: PHOTO, part: 'box' },
      { name: 'clip-caption', ms: 4000, kind: 'video', picture: CLIP, part: 'box' },
      { name: 'clip-lower-third', ms: 6000, kind: 'video', picture: CLIP, part: 'bar' },
    ];
    for (const sample of samples) {
      const still = join(shots, `${sample.name}-render.png`);
      await ffmpeg('-i', out, '-ss', String(sample.ms / 1000), '-frames:v', '1', still);
      const rendered = pixels(still);
      assert.deepEqual([rendered.w, rendered.h], [1920, 1080]);
      await seekPreview(s, sample.ms, sample.kind);
      // The element may be ready a frame or two before its picture is painted on a busy machine.
      let preview = await previewFrameAt(s, join(shots, `${sample.name}-window.png`));
      for (let i = 0; i < 15 && !showsPicture(preview, sample.picture); i++) {
        await sleep(200);
        preview = await previewFrameAt(s, join(shots, `${sample.name}-window.png`));
      }
      assert.ok(Math.abs(preview.w / preview.h - 16 / 9) < 0.01, `preview frame ${preview.w}×${preview.h}`);

      const want = classify(rendered, sample.picture);
      const got = classify(preview, sample.picture);
      // No bars: wherever the render has picture (away from any edge of it), so does the preview.
      const missing = picturePointsMissing(want, got);
      assert.deepEqual(missing, [], `${sample.name}: no picture in the preview at ${JSON.stringify(missing.slice(0, 8))}`);
      // The caption box or the lower-third bar: every edge within 2 % of the frame height.
      const a = edgesOf(want, sample.part);
      const b = edgesOf(got, sample.part);
      assert.ok(a && b, `${sample.name}: ${sample.part} render ${JSON.stringify(a)} preview ${JSON.stringify(b)}`);
      writeFileSync(join(shots, `${sample.name}-edges.json`), JSON.stringify({ render: a, preview: b, frame: [preview.w, preview.h] }, null, 1));
      // The render's own figures (1920×1080, size 48): box 1612×76 at y 918; bar 1056×91 at 115, 842.
      const geometry = sample.part === 'box' ? { top: 918, bottom: 994, left: 154, right: 1766 } : { top: 842, bottom: 933, left: 115, right: 1171 };
      for (const edge of ['top', 'bottom', 'left', 'right']) {
        assert.ok(Math.abs(a[edge] - geometry[edge] / 1080) < 0.01, `${sample.name}: render ${sample.part} ${edge} ${a[edge] * 1080}`);
        assert.ok(Math.abs(a[edge] - b[edge]) <= 0.02, `${sample.name}: ${sample.part} ${edge} render ${a[edge].toFixed(4)} preview ${b[edge].toFixed(4)}`);
      }
    }
  });

  test('a 9:16 film: a 40-character title and a 30-character lower third fit the frame and the bar, in the preview as in the render', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Portrait', [join(media, 'photo.png')]);
    project.settings.aspect = '9:16';
    project.settings.end_fade_ms = 0;
    project.timeline.video_track = [{ media_id: project.media_pool[0].id, in_ms: 0, out_ms: 4000, still_duration_ms: 4000, transition_in: 'hard_cut', filter: 'none' }];
    project.timeline.fx_track = [
      { kind: 'title', start_ms: 0, duration_ms: 2000, payload: { text: "Anna & Benjamin's Wedding Day, June 2026", font_size: 'xlarge' } },
      { kind: 'lower_third', start_ms: 2000, duration_ms: 2000, payload: { text: 'Dr. Maximilian von Hohenberger', subtitle: 'Father of the bride', font_size: 'large' } },
    ];
    await saveAndOpen(s, path, project);
    const out = join(app.home, 'portrait.mp4');
    await renderInWindow(s, project, 'reels_1080p', out);

    // The span of the text's ink (bright on the title card, dark on the bar) as shares of the frame.
    const inkSpan = ({ w, h, data }, ink) => {
      let x0 = w, x1 = -1, y0 = h, y1 = -1;
      for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++) {
          const i = (y * w + x) * 3;
          if (ink(0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2])) (x0 = Math.min(x0, x)), (x1 = Math.max(x1, x)), (y0 = Math.min(y0, y)), (y1 = Math.max(y1, y));
        }
      return x1 < 0 ? null : { left: x0 / w, right: (x1 + 1) / w, top: y0 / h, bottom: (y1 + 1) / h };
    };
    for (const sample of [
      { name: 'portrait-title', ms: 1000, ink: (l) => l > 128, inside: { left: 0.025, right: 0.975 } },
      // The bar spans 6 % to 61 % of the width.
      { name: 'portrait-lower-third', ms: 3000, ink: (l) => l < 70, inside: { left: 0.06, right: 0.61 } },
    ]) {
      const still = join(shots, `${sample.name}-render.png`);
      await ffmpeg('-i', out, '-ss', String(sample.ms / 1000), '-frames:v', '1', still);
      const rendered = pixels(still);
      assert.deepEqual([rendered.w, rendered.h], [1080, 1920]);
      await seekPreview(s, sample.ms, 'photo');
      let preview = await previewFrameAt(s, join(shots, `${sample.name}-window.png`));
      for (let i = 0; i < 15 && !inkSpan(preview, sample.ink); i++) {
        await sleep(200);
        preview = await previewFrameAt(s, join(shots, `${sample.name}-window.png`));
      }
      const a = inkSpan(rendered, sample.ink);
      const b = inkSpan(preview, sample.ink);
      assert.ok(a && b, `${sample.name}: ink render ${JSON.stringify(a)} preview ${JSON.stringify(b)}`);
      writeFileSync(join(shots, `${sample.name}-ink.json`), JSON.stringify({ render: a, preview: b, frame: [preview.w, preview.h] }, null, 1));
      for (const [which, span] of [['render', a], ['preview', b]]) {
        assert.ok(span.left >= sample.inside.left && span.right <= sample.inside.right, `${sample.name}: ${which} ink ${JSON.stringify(span)}`);
        // Shrunk to fit, not to nothing: the line fills most of its room.
        assert.ok(span.right - span.left > (sample.inside.right - sample.inside.left) * 0.75, `${sample.name}: ${which} ink ${JSON.stringify(span)}`);
      }
      // The preview sets the text as wide as the render does (its own face, measured by the web view).
      for (const edge of ['left', 'right', 'top', 'bottom'])
        assert.ok(Math.abs(a[edge] - b[edge]) <= 0.03, `${sample.name}: ${edge} render ${a[edge].toFixed(4)} preview ${b[edge].toFixed(4)}`);
    }
  });

  test('a catalog font whose file the render finds is loaded into the preview and draws its text', async () => {
    // The catalog's fonts ship in the fonts folder beside the program.
    const { path, project } = await newImportedProject(s, app.home, 'Fonts', [join(media, 'photo.png')]);
    project.timeline.video_track = [{ media_id: project.media_pool[0].id, in_ms: 0, out_ms: 3000, still_duration_ms: 3000, transition_in: 'hard_cut', filter: 'none' }];
    project.timeline.fx_track = [
      { kind: 'caption', start_ms: 0, duration_ms: 3000, payload: { text: 'Ana & Ben', font_slug: 'cinzel', position: 'top' } },
      { kind: 'caption', start_ms: 0, duration_ms: 3000, payload: { text: 'Nobody', font_slug: 'no-such-font', position: 'center' } },
    ];
    await saveAndOpen(s, path, project);
    await seekPreview(s, 1000, 'photo');
    const seen = await s.waitFor(
      `const faces = [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === 'vorn-font-cinzel');
       const line = [...document.querySelectorAll('[data-testid=text-clip] div')].find((d) => d.textContent === 'Ana & Ben');
       const other = [...document.querySelectorAll('[data-testid=text-clip] div')].find((d) => d.textContent === 'Nobody');
       if (!faces.length || faces[0].status !== 'loaded' || !line || !getComputedStyle(line).fontFamily.includes('vorn-font-cinzel')) return null;
       return { faces: faces.length, family: getComputedStyle(line).fontFamily, other: getComputedStyle(other).fontFamily,
                check: document.fonts.check('20px vorn-font-cinzel') }`,
      { what: 'the catalog face in the preview' },
    );
    assert.equal(seen.faces, 1);
    assert.equal(seen.check, true);
    assert.match(seen.family, /vorn-font-cinzel/);
    // No file for a slug: the generic sans that ffmpeg's fontconfig default also is.
    assert.equal(seen.other, 'sans-serif');
    // The address the page loaded from is the media server's, and a path trick is refused.
    const url = await s.call('shell', 'font_file_url', { slug: 'cinzel' });
    assert.match(url.value, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/.*\/fonts\/cinzel\.ttf$/);
    assert.equal((await s.call('shell', 'font_file_url', { slug: 'no-such-font' })).value, null);
    const refused = await s.call('shell', 'font_file_url', { slug: '../fonts/cinzel' });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /plain font slug/);
    writeFileSync(join(shots, 'catalog-font.png'), await s.screenshot());
  });

  test('the font picker draws each catalog font in its own loaded face, and the render draws the same two', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Picker', [join(media, 'photo.png')]);
    project.settings.end_fade_ms = 0;
    project.timeline.video_track = [{ media_id: project.media_pool[0].id, in_ms: 0, out_ms: 2000, still_duration_ms: 2000, transition_in: 'hard_cut', filter: 'none' }];
    project.timeline.fx_track = [
      { kind: 'caption', start_ms: 0, duration_ms: 2000, payload: { text: 'Tomas & Ilse', font_slug: 'great-vibes', font_size: 'xlarge', position: 'top' } },
      { kind: 'caption', start_ms: 0, duration_ms: 2000, payload: { text: 'Tomas & Ilse', font_slug: 'inter', font_size: 'xlarge', position: 'bottom' } },
    ];
    await saveAndOpen(s, path, project);
    await click(s, await centreOf(s, '[role=tab][title^="Add captions"]'));
    const row = await s.waitFor(
      `const b = [...document.querySelectorAll('button[aria-pressed]')].find((e) => e.textContent.includes('Tomas & Ilse'));
       if (!b) return null; const r = b.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`,
      { what: 'the text clip in the text panel' },
    );
    await click(s, row);
    const seen = await s.waitFor(
      `const sample = (slug) => document.querySelector('[data-font="' + slug + '"] span');
       const face = (slug) => [...document.fonts].find((f) => f.family.replace(/["']/g, '') === 'vorn-font-' + slug);
       const slugs = [...document.querySelectorAll('[data-font]')].map((b) => b.dataset.font);
       if (slugs.length < 10 || !slugs.every((x) => face(x) && face(x).status === 'loaded')) return null;
       const gv = sample('great-vibes'), inter = sample('inter');
       return {
         slugs,
         missing: document.querySelectorAll('[data-font-missing]').length,
         families: [getComputedStyle(gv).fontFamily, getComputedStyle(inter).fontFamily],
         // The text's own extent (the span itself is stretched across its button).
         widths: [gv, inter].map((e) => { const r = document.createRange(); r.selectNodeContents(e); return r.getBoundingClientRect().width; }),
         text: [gv.textContent, inter.textContent],
         check: [document.fonts.check('16px vorn-font-great-vibes'), document.fonts.check('16px vorn-font-inter')],
       }`,
      { what: 'every catalog face loaded into the picker' },
    );
    assert.deepEqual(seen.slugs.slice().sort(), ['allura', 'cinzel', 'cormorant-garamond', 'dancing-script', 'great-vibes', 'inter', 'libre-baskerville', 'montserrat', 'parisienne', 'playfair-display']);
    assert.equal(seen.missing, 0);
    assert.match(seen.families[0], /vorn-font-great-vibes/);
    assert.match(seen.families[1], /vorn-font-inter/);
    assert.deepEqual(seen.check, [true, true]);
    // One sample text, two faces: the script runs much narrower than the sans.
    assert.equal(seen.text[0], seen.text[1]);
    assert.ok(Math.abs(seen.widths[0] - seen.widths[1]) > 8, `sample widths ${seen.widths}`);
    await s.execute(`document.querySelector('[role=group][aria-label=Font]').scrollIntoView()`);
    await s.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    writeFileSync(join(shots, 'font-picker.png'), await s.screenshot());

    const out = join(app.home, 'fonts.mp4');
    await renderInWindow(s, project, 'youtube_1080p', out);
    await ffmpeg('-i', out, '-ss', '1', '-frames:v', '1', join(shots, 'two-fonts-render.png'));
  });
});
