// The paused preview is the film at every frame, in the real window with real keys: two clips
// whose frames carry their own number in eight black-and-white stripes (bit k in stripe k, the
// last stripe telling the clips apart), the playhead taken to the film's end and stepped back,
// stepped on quickly, sent Home and End. After each move the video element's time is the film's
// (within a frame, not seeking) and its picture is the export's frame at that time. Then the
// caption boxes and the lower-third bar over a flat photo against the render's pixels.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';

import { centreOf, click } from './pointer.mjs';
import { binary, ffmpeg, pixels, root } from './support.mjs';
import { previewFrameAt, stripeNumber } from './frames.mjs';
import { clickRuler, newImportedProject, renderInWindow, saveAndOpen, startJourney } from './projects.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-preview');
mkdirSync(shots, { recursive: true });
const run = promisify(execFile);

const FPS = 25;
const A_S = 3;
const B_S = 4;
const TOTAL_MS = (A_S + B_S) * 1000;
const STEP_MS = 33;
const LAST_FRAME_MS = TOTAL_MS - STEP_MS;

// Frame n of a clip shows n (plus `base`) in binary: stripe k (of 8, left to right) white for bit k.
const stripes = (seconds, base, file) =>
  ffmpeg('-f', 'lavfi', '-i', `nullsrc=s=640x360:r=${FPS}:d=${seconds}`, '-f', 'lavfi', '-i', `sine=frequency=330:duration=${seconds}`,
    '-vf', `geq=lum='if(mod(floor((N+${base})/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)':cb=128:cr=128,format=yuv420p`,
    '-shortest', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', String(FPS), '-c:a', 'aac', file);

// Where the film is at `filmMs` (the last frame at or after its end): clip and source seconds.
function sourceAt(filmMs) {
  const f = Math.min(filmMs, LAST_FRAME_MS);
  return f < A_S * 1000 ? { clip: 'a', sec: f / 1000, base: 0 } : { clip: 'b', sec: (f - A_S * 1000) / 1000, base: 128 };
}

describe('the paused preview follows the film frame by frame', { skip: realInput }, () => {
  let app, s, media;
  const title = 'Vorn Studio';
  before(async () => {
    ({ app, s, media } = await startJourney());
    await stripes(A_S, 0, join(media, 'a.mp4'));
    await stripes(B_S, 128, join(media, 'b.mp4'));
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0xbf2e20:s=800x450', '-frames:v', '1', join(media, 'red.png'));
  });
  after(async () => {
    await app?.stop();
  });

  const keys = (...k) => run(inputTool, ['keys', title, ...k]);
  const render = async (project, name) => {
    const out = join(app.home, `${name}.mp4`);
    await renderInWindow(s, project, 'youtube_1080p', out);
    return out;
  };

  test('end of film then ← 1, 30 and 90 frames, 75 quick →, Home and End: the element at the film time, its picture the export frame', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Frames', [join(media, 'a.mp4'), join(media, 'b.mp4')]);
    const [a, b] = project.media_pool;
    project.settings.end_fade_ms = 0;
    project.timeline.video_track = [
      { media_id: a.id, in_ms: 0, out_ms: A_S * 1000, transition_in: 'hard_cut', filter: 'none' },
      { media_id: b.id, in_ms: 0, out_ms: B_S * 1000, transition_in: 'hard_cut', filter: 'none' },
    ];
    await saveAndOpen(s, path, project);
    const out = await render(project, 'frames');

    // Each journey: how it starts (the film's end by a ruler click past it, or where the last left
    // off), the keys, and the film time the playhead ends on.
    const journeys = [
      { name: 'end', start: 'end', keys: [], at: TOTAL_MS },
      { name: 'end-left-1', start: 'end', keys: ['key:Left'], at: TOTAL_MS - STEP_MS },
      { name: 'end-left-30', start: 'end', keys: ['key:Left*30'], at: TOTAL_MS - 30 * STEP_MS },
      { name: 'end-left-90', start: 'end', keys: ['key:Left*90'], at: TOTAL_MS - 90 * STEP_MS },
      { name: 'home', start: 'here', keys: ['key:Home'], at: 0 },
      { name: 'right-75', start: 'here', keys: ['key:Right*75'], at: 75 * STEP_MS },
      { name: 'end-key', start: 'here', keys: ['key:End'], at: LAST_FRAME_MS },
      { name: 'end-left-1-again', start: 'here', keys: ['key:Left'], at: LAST_FRAME_MS - STEP_MS },
    ];
    const results = [];
    for (const j of journeys) {
      if (j.start === 'end') {
        await clickRuler(s, TOTAL_MS + 500);
        await s.waitFor(`return document.querySelector('[data-testid=timecode]').textContent.startsWith('00:00:07.00')`, { what: 'the playhead at the end' });
      }
      if (j.keys.length) await keys(...j.keys);
      const want = sourceAt(j.at);
      const wantTc = `00:00:${String(Math.floor(j.at / 1000)).padStart(2, '0')}.${String(Math.floor((j.at % 1000) / 33)).padStart(2, '0')}`;
      await s.waitFor(`return document.querySelector('[data-testid=timecode]').textContent.startsWith(${JSON.stringify(wantTc)})`, { what: `${j.name}: the playhead at ${wantTc}` });
      // Settled: the clip's element shown, at the film's time within a frame, not seeking.
      const el = await s.waitFor(
        `const v = document.querySelector('[data-testid=preview-video]');
         if (!v || v.seeking || v.readyState < 2 || !decodeURIComponent(v.src).includes('/${want.clip}-')) return null;
         if (Math.abs(v.currentTime - ${want.sec}) > ${1 / FPS}) return null;
         return { t: v.currentTime, seeking: v.seeking }`,
        { what: `${j.name}: the ${want.clip} element settled at ${want.sec}s`, timeout: 8000 },
      ).catch(async (e) => {
        const seen = await s.execute(`const v = document.querySelector('[data-testid=preview-video]'); return v && { src: v.src, t: v.currentTime, seeking: v.seeking, ready: v.readyState }`);
        throw new Error(`${e.message}; element ${JSON.stringify(seen)}`);
      });
      assert.equal(el.seeking, false);

      // Its picture against the export's frame at the same film time.
      const exportPng = join(shots, `${j.name}-export.png`);
      // The export's frame showing at that time (30 fps): the first frame from just before its start.
      const frameIdx = Math.floor((Math.min(j.at, LAST_FRAME_MS) * 30) / 1000 + 1e-6);
      await ffmpeg('-ss', (frameIdx / 30 - 0.001).toFixed(4), '-i', out, '-frames:v', '1', exportPng);
      const wanted = stripeNumber(pixels(exportPng));
      let shown = null;
      for (let i = 0; i < 15 && shown !== wanted; i++) {
        await s.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
        shown = stripeNumber(await previewFrameAt(s, join(shots, `${j.name}-preview.png`)));
        if (shown !== wanted) await sleep(100);
      }
      const frameOfTime = want.base + Math.floor(want.sec * FPS + 1e-6);
      results.push({ name: j.name, at: j.at, time: el.t, preview: shown, export: wanted, expected: frameOfTime });
      writeFileSync(join(shots, 'frames.json'), JSON.stringify(results, null, 1));
      assert.ok(wanted !== null && Math.abs(wanted - frameOfTime) <= 1, `${j.name}: the export's frame ${wanted}, the film's ${frameOfTime}`);
      assert.ok(shown !== null && Math.abs(shown - wanted) <= 1, `${j.name}: the preview shows frame ${shown}, the export ${wanted}`);
    }
    writeFileSync(join(shots, 'frames.json'), JSON.stringify(results, null, 1));
  });

  test('caption boxes and the lower-third bar over a flat photo have the render\'s colour and opacity', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Boxes', [join(media, 'red.png')]);
    const [red] = project.media_pool;
    project.settings.end_fade_ms = 0;
    project.timeline.video_track = [{ media_id: red.id, in_ms: 0, out_ms: 10000, still_duration_ms: 10000, transition_in: 'hard_cut', filter: 'none' }];
    // One text clip at a time, each its own two seconds; one-letter texts keep the box's middle clear of ink.
    const boxes = [
      { name: 'subtle', kind: 'caption', payload: { text: '.', position: 'bottom', background: 'subtle' } },
      { name: 'strong', kind: 'caption', payload: { text: '.', position: 'top', background: 'strong' } },
      { name: 'bg-colour', kind: 'caption', payload: { text: '.', position: 'center', bg_color: '#2050c099' } },
      { name: 'lower-third', kind: 'lower_third', payload: { text: '.' } },
      { name: 'lower-third-colour', kind: 'lower_third', payload: { text: '.', bg_color: '#30a050cc' } },
    ];
    project.timeline.fx_track = boxes.map((b, i) => ({ kind: b.kind, start_ms: i * 2000, duration_ms: 2000, payload: b.payload }));
    await saveAndOpen(s, path, project);
    const out = await render(project, 'boxes');

    const results = [];
    for (const [i, b] of boxes.entries()) {
      const ms = i * 2000 + 1000;
      const exportPng = join(shots, `box-${b.name}-export.png`);
      await ffmpeg('-ss', String(ms / 1000), '-i', out, '-frames:v', '1', exportPng);
      const rendered = pixels(exportPng);
      await clickRuler(s, ms);
      await s.waitFor(`const i = document.querySelector('[data-testid=preview-photo]'); return !!i && i.complete && i.naturalWidth > 0 && !!document.querySelector('[data-testid=text-box]')`, { what: `${b.name}: the photo and the box` });
      await s.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
      // The box's middle row, from its left edge to a fifth of the way in (away from the text), as frame fractions.
      const box = await s.execute(`const f = document.querySelector('[data-testid=preview-frame]').getBoundingClientRect();
        const r = document.querySelector('[data-testid=text-box]').getBoundingClientRect();
        return { x0: (r.left - f.left) / f.width, x1: (r.left - f.left + r.width * 0.2) / f.width, y: (r.top - f.top + r.height / 2) / f.height }`);
      const mean = ({ w, h, data }) => {
        const sum = [0, 0, 0];
        let n = 0;
        const y = Math.round(box.y * h);
        for (let x = Math.ceil(box.x0 * w) + 3; x <= Math.floor(box.x1 * w); x++)
          for (let dy = -1; dy <= 1; dy++) {
            const k = ((y + dy) * w + x) * 3;
            for (let c = 0; c < 3; c++) sum[c] += data[k + c];
            n++;
          }
        return sum.map((v) => v / n);
      };
      const preview = await previewFrameAt(s, join(shots, `box-${b.name}-preview.png`));
      const want = mean(rendered);
      const got = mean(preview);
      const off = Math.max(...got.map((v, c) => Math.abs(v - want[c])));
      results.push({ name: b.name, render: want.map(Math.round), preview: got.map(Math.round), off: +off.toFixed(1) });
      writeFileSync(join(shots, 'boxes.json'), JSON.stringify(results, null, 1));
      assert.ok(off <= 8, `${b.name}: preview ${got.map(Math.round)} against the render's ${want.map(Math.round)}`);
    }
    writeFileSync(join(shots, 'boxes.json'), JSON.stringify(results, null, 1));
  });

  test('at 1100×700: tile values apart, the text panel keeps its heading in sight, and Ctrl+Z in a text field is the field\'s', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Panel', [join(media, 'red.png'), join(media, 'a.mp4'), join(media, 'b.mp4')]);
    const [red] = project.media_pool;
    project.timeline.video_track = [{ media_id: red.id, in_ms: 0, out_ms: 5000, still_duration_ms: 5000, transition_in: 'hard_cut', filter: 'none' }];
    project.timeline.fx_track = [{ kind: 'title', start_ms: 0, duration_ms: 4000, payload: { text: 'Ana', subtitle: 'Wedding', background: 'strong' } }];
    await saveAndOpen(s, path, project);
    await s.cmd('POST', '/window/rect', { width: 1100, height: 700 });
    await s.waitFor(`return innerWidth === 1100 && innerHeight === 700`, { what: 'the smallest window' });

    const tiles = await s.waitFor(`const t = [...document.querySelectorAll('[data-testid=media-tile]')];
      if (t.length < 3) return null;
      return t.map((e) => { const d = e.querySelector('[data-testid=tile-duration]').getBoundingClientRect(); const z = e.querySelector('[data-testid=tile-size]').getBoundingClientRect();
        return { gap: z.left - d.right, size: e.querySelector('[data-testid=tile-size]').textContent, shown: z.width } })`, { what: 'three tiles' });
    for (const t of tiles) assert.ok(t.gap >= 4 && t.shown > 0, `tile values ${JSON.stringify(t)}`);

    await click(s, await centreOf(s, '[role=tab][title^="Add captions"]'));
    const row = await s.waitFor(
      `const b = [...document.querySelectorAll('button[aria-pressed]')].find((e) => e.textContent.includes('Ana'));
       if (!b) return null; const r = b.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`,
      { what: 'the title in the text panel' },
    );
    await click(s, row);
    await s.waitFor(`return !!document.getElementById('fx-text')`, { what: 'the title editor' });
    // Scrolled to its end (the Delete pill), the panel still shows the heading of what is edited.
    const seen = await s.run(`const panel = document.querySelector('[data-testid=text-panel]');
      panel.scrollTop = panel.scrollHeight;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const p = panel.getBoundingClientRect(), h = document.querySelector('[data-testid=fx-edit-heading]').getBoundingClientRect();
      const del = [...panel.querySelectorAll('button')].find((b) => b.textContent === 'Delete').getBoundingClientRect();
      return { scrolls: panel.scrollHeight > panel.clientHeight, heading: [h.top - p.top, p.bottom - h.bottom], del: [del.top - p.top, p.bottom - del.bottom] }`);
    writeFileSync(join(shots, 'text-panel-1100x700.png'), await s.screenshot());
    if (seen.scrolls) assert.ok(seen.heading[0] >= -1 && seen.heading[1] >= 0, `the heading in sight: ${JSON.stringify(seen)}`);
    assert.ok(seen.del[0] >= 0 && seen.del[1] >= 0, `the end of the panel in sight: ${JSON.stringify(seen)}`);

    // Real keys in the text field: typing, then its own undo and redo.
    await s.execute(`const t = document.getElementById('fx-text'); t.focus(); t.setSelectionRange(t.value.length, t.value.length)`);
    await keys('text: and Ben');
    await s.waitFor(`return document.getElementById('fx-text').value === 'Ana and Ben'`, { what: 'the typed text' });
    // The field undoes a typed run at once (here the last word), and redoes it.
    await keys('key:ctrl+z');
    await s.waitFor(`return document.getElementById('fx-text').value === 'Ana and '`, { what: 'the last word undone in the field' });
    await keys('key:ctrl+shift+z');
    await s.waitFor(`return document.getElementById('fx-text').value === 'Ana and Ben'`, { what: 'the word redone in the field' });
    assert.equal(await s.execute(`return document.querySelector('[data-testid=text-clip]')?.textContent.includes('Ana and Ben')`), true);
    // Outside the field Ctrl+Z is the editor's: its last step (the redone word) goes first, then
    // the rest of the typing, run by run, back to what was there.
    await s.execute(`document.activeElement.blur()`);
    await keys('key:ctrl+z');
    await s.waitFor(`return document.getElementById('fx-text').value === 'Ana and '`, { what: "the editor's undo of its last step" });
    const fieldText = () => s.execute(`return document.getElementById('fx-text').value`);
    for (let i = 0, was = await fieldText(); i < 4 && was !== 'Ana'; i++) {
      await keys('key:ctrl+z');
      await s.waitFor(`return document.getElementById('fx-text').value !== ${JSON.stringify(was)}`, { what: 'an undo step' });
      was = await fieldText();
    }
    assert.equal(await s.execute(`return document.getElementById('fx-text').value`), 'Ana', "the editor's undo of the typing");
  });
});
