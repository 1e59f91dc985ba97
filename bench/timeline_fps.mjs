// Frame pacing of the editor's timeline on a 1,000-clip project with 1,000 pool tiles, in the real
// window under WebKitWebDriver. Records requestAnimationFrame intervals while scrolling end to end
// at two zooms, zooming with Ctrl+wheel, playing, trimming and scrolling the pool, and compares
// each phase with two baselines of the same window and run: the same editor on an empty project
// whose scroll boxes have the big project's size, driven the same way (what the window itself
// costs; a software compositor misses even a bare page's pace there), and a bare page (the same
// document with its body emptied) running only a frame loop.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { centreOf, pointer } from '../tests/e2e/pointer.mjs';
import { newImportedProject, saveAndOpen, signInSimulated } from '../tests/e2e/projects.mjs';
import { ffmpeg, launch } from '../tests/e2e/support.mjs';

// --tiny: 40 clips and tiles and a second or two per phase, so the suite runs every step once.
const TINY = process.argv.includes('--tiny');
const SWEEP_S = TINY ? 1 : Number(process.env.VORN_FPS_SWEEP_S ?? 8);
const PLAY_S = TINY ? 2 : 10;
const BASE_S = TINY ? 1 : 5;
const BIG = TINY ? 40 : 1000;

async function makeMedia(dir) {
  mkdirSync(dir, { recursive: true });
  const colours = ['0xc03030', '0x30a050', '0x3050c0', '0xc0a030', '0x8040b0'];
  const photos = [];
  const videos = [];
  for (let i = 0; i < 5; i++) {
    const p = join(dir, `p${i}.jpg`);
    await ffmpeg('-f', 'lavfi', '-i', `color=c=${colours[i]}:size=1600x1200`, '-frames:v', '1', p);
    photos.push(p);
    const v = join(dir, `v${i}.mp4`);
    await ffmpeg('-f', 'lavfi', '-i', `testsrc=size=640x360:rate=30:duration=3`, '-vf', `drawbox=c=${colours[i]}@0.4:t=fill`,
      '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '10', join(v));
    videos.push(v);
  }
  const bed = join(dir, 'bed.m4a');
  await ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=330:duration=60', '-c:a', 'aac', bed);
  return { photos, videos, bed };
}

// Seven photos and three videos in every ten clips, neighbours always from different files;
// 200 text clips of the three kinds spread over the whole length; the bed under all of it.
function buildTimeline(pool, files, clips) {
  // The pool is in import order: photos, videos, then the bed.
  const order = [...files.photos, ...files.videos, files.bed];
  const id = (path) => pool[order.indexOf(path)].id;
  const pattern = ['p', 'v', 'p', 'p', 'v', 'p', 'p', 'v', 'p', 'p'];
  const video = [];
  let np = 0,
    nv = 0,
    total = 0;
  for (let i = 0; i < clips; i++) {
    if (pattern[i % 10] === 'p') {
      video.push({ media_id: id(files.photos[np++ % 5]), in_ms: 0, out_ms: 1500, transition_in: 'hard_cut', filter: 'none' });
      total += 1500;
    } else {
      const inMs = (nv % 3) * 400;
      video.push({ media_id: id(files.videos[nv++ % 5]), in_ms: inMs, out_ms: inMs + 2000, transition_in: 'hard_cut', filter: 'none' });
      total += 2000;
    }
  }
  const texts = Math.round(clips / 5);
  const kinds = ['caption', 'title', 'lower_third'];
  const fx = [];
  for (let i = 0; i < texts; i++) {
    fx.push({
      kind: kinds[i % 3],
      start_ms: Math.floor((total / texts) * i),
      duration_ms: 2000,
      payload: { text: `Text ${i + 1}`, ...(i % 3 === 1 ? { subtitle: 'Subtitle' } : {}), position: 'bottom', animation: 'fade' },
    });
  }
  const bed = id(files.bed);
  return { video, fx, music: [{ media_id: bed, start_ms: 0 }], total };
}

async function openProject(s, home, name, files, clips, poolSize = 0) {
  const { path, project: made } = await newImportedProject(s, home, name, [...files.photos, ...files.videos, files.bed]);
  const t = buildTimeline(made.media_pool, files, clips);
  made.timeline.video_track = t.video;
  made.timeline.fx_track = t.fx;
  made.timeline.music_track = t.music;
  // A long pool: copies of the imported items under ids of their own.
  const base = made.media_pool;
  for (let i = base.length; i < poolSize; i++) {
    const m = base[i % (base.length - 1)];
    made.media_pool.push({ ...m, id: `${m.id.slice(0, 24)}${String(i).padStart(12, '0')}` });
  }
  await saveAndOpen(s, path, made, { clipsShown: clips > 0 ? '> 0' : '=== 0', timeout: 60000 });
  await settle(s);
  return { path, project: made, timeline: t };
}

const settle = (s, ms = 1000) => s.run(`await new Promise((r) => setTimeout(r, ${ms}));`);

// Frame times are collected by a loop in the page; the actions of a phase run between start and stop.
const startFrames = (s) =>
  s.execute(`const rec = (window.__fps = { t: [], on: true });
    const loop = (t) => { if (!rec.on) return; rec.t.push(t); requestAnimationFrame(loop); };
    requestAnimationFrame(loop);`);
const stopFrames = (s) => s.execute(`window.__fps.on = false; return window.__fps.t;`);
const intervals = (t) => t.slice(1).map((v, i) => v - t[i]);

// Scrolls a scroll box (the timeline's viewport, or the pool's grid with `vertical`) from its
// start to its end over `seconds`, one step per frame.
async function sweep(s, seconds, box = '[data-testid=timeline-viewport]', vertical = false) {
  const pos = vertical ? 'scrollTop' : 'scrollLeft';
  await s.execute(`document.querySelector(arguments[0]).${pos} = 0`, [box]);
  await settle(s, 500);
  await startFrames(s);
  const info = await s.run(`
    const el = document.querySelector(${JSON.stringify(box)});
    const max = ${vertical ? 'el.scrollHeight - el.clientHeight' : 'el.scrollWidth - el.clientWidth'};
    let steps = 0;
    await new Promise((done) => {
      const t0 = performance.now();
      const step = () => {
        const f = Math.min(1, (performance.now() - t0) / ${seconds * 1000});
        el.${pos} = Math.round(max * f);
        steps++;
        if (f >= 1) return done();
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    return { max, steps, end: el.${pos} };`);
  const t = await stopFrames(s);
  if (process.env.VORN_FPS_DEBUG) console.error('sweep', JSON.stringify(info), t.length);
  return intervals(t);
}

async function setZoom(s, want) {
  await s.execute(`document.querySelector('[data-testid=zoom-reset]').click()`);
  for (let i = 0; i < 12 && (await s.execute(`return document.querySelector('[data-testid=zoom-reset]').textContent`)) !== `${want} px/s`; i++) {
    await s.execute(`document.querySelector('[data-testid=zoom-control] [aria-label="Zoom in"]').click()`);
  }
  const now = await s.execute(`return document.querySelector('[data-testid=zoom-reset]').textContent`);
  if (now !== `${want} px/s`) throw new Error(`zoom stuck at ${now}`);
  await settle(s, 500);
}

// Six Ctrl+wheel steps in, then six out, eight frames apart, at the viewport's centre.
async function wheelZoom(s) {
  await s.execute(`document.querySelector('[data-testid=zoom-reset]').click()`);
  await s.execute(`document.querySelector('[data-testid=timeline-viewport]').scrollLeft = 0`);
  await settle(s, 500);
  await startFrames(s);
  await s.run(`
    const el = document.querySelector('[data-testid=timeline-viewport]');
    const b = el.getBoundingClientRect();
    const x = b.left + b.width / 2, y = b.top + b.height / 2;
    let n = 0, frames = 0;
    await new Promise((done) => {
      const step = () => {
        if (frames++ % 8 === 0) {
          if (n === 12) return done();
          const deltaY = n < 6 ? -25 : 25;
          el.dispatchEvent(new WheelEvent('wheel', { deltaY, ctrlKey: true, bubbles: true, cancelable: true, clientX: x, clientY: y }));
          n++;
        }
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });`);
  return intervals(await stopFrames(s));
}

// Plays for a while from the start; besides the frame times, counts for every cut the frames
// from the playhead crossing it to the next clip's media showing in the preview.
async function play(s, timeline, seconds) {
  await s.execute(`document.querySelector('[title="Stop (return playhead to 0)"]').click()`);
  await settle(s, 800);
  const bounds = [];
  let at = 0;
  for (const c of timeline.video) {
    at += c.out_ms - c.in_ms;
    bounds.push({ ms: at });
  }
  const names = timeline.videoNames ?? [];
  await startFrames(s);
  const r = await s.run(
    `const [bounds, names, seconds] = args;
    const ms = (t) => { const [h, m, rest] = t.split(' / ')[0].split(':'); const [sec, f] = rest.split('.'); return ((+h * 60 + +m) * 60 + +sec) * 1000 + +f * 33; };
    const shows = (name, inMs) => {
      const v = document.querySelector('[data-testid=preview-video]');
      if (v && decodeURIComponent(v.currentSrc || v.src).endsWith('/' + name)) return v.readyState >= 2 && !v.seeking && v.currentTime >= inMs / 1000 - 0.05;
      const p = document.querySelector('[data-testid=preview-photo]');
      if (p && decodeURIComponent(p.currentSrc || p.src).includes(name.replace(/\\.[^.]*$/, ''))) return p.complete && p.naturalWidth > 0;
      return false;
    };
    document.querySelector('[data-testid=play]').click();
    const cuts = [];
    let next = 0, frame = 0, pending = null;
    await new Promise((done) => {
      const t0 = performance.now();
      const step = () => {
        frame++;
        const now = ms(document.querySelector('[data-testid=timecode]').textContent);
        while (next < bounds.length - 1 && now >= bounds[next].ms) {
          pending = { at: frame, idx: next + 1 };
          next++;
        }
        if (pending && shows(names[pending.idx].name, names[pending.idx].inMs)) {
          cuts.push(frame - pending.at);
          pending = null;
        }
        if (performance.now() - t0 >= seconds * 1000) return done();
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    document.querySelector('[data-testid=play]').click();
    return { cuts, unseen: pending ? 1 : 0 };`,
    [bounds, names, seconds],
  );
  return { frames: intervals(await stopFrames(s)), ...r };
}

// Drags the right trim handle of a clip in view back and forth for three seconds.
async function trimDrag(s, at = null) {
  await s.execute(`document.querySelector('[data-testid=zoom-reset]').click()`);
  await s.execute(`document.querySelector('[data-testid=timeline-viewport]').scrollLeft = 0`);
  await settle(s, 500);
  const [x, y] = at ?? (await centreOf(s, '[data-testid=clip-block][data-idx="3"] [data-testid=trim-right]'));
  const steps = [{ move: [x, y] }, { down: 0 }];
  for (let i = 1; i <= 30; i++) steps.push({ move: [x + Math.round(30 * Math.sin((i / 30) * 2 * Math.PI)), y], duration: 100 });
  steps.push({ up: 0 });
  await startFrames(s);
  await pointer(s, steps);
  const frames = intervals(await stopFrames(s));
  await s.pressKeys('Control+z');
  return frames;
}

async function baseline(s, seconds) {
  await s.execute(`document.body.replaceChildren();`);
  await settle(s, 1000);
  await startFrames(s);
  await settle(s, seconds * 1000);
  return intervals(await stopFrames(s));
}

// Gives the empty editor's scroll box the size of the big project's: a spacer of that width (the
// timeline) or height (the pool) inside it, and nothing else to draw.
const scrollSize = (s, box, vertical) =>
  s.execute(`const el = document.querySelector(arguments[0]); return arguments[1] ? el.scrollHeight : el.scrollWidth;`, [box, vertical]);
const padScrollBox = (s, box, vertical, size) =>
  s.execute(
    `const el = document.querySelector(arguments[0]);
     let sp = el.querySelector(':scope > [data-bench-spacer]');
     if (!sp) { sp = document.createElement('div'); sp.dataset.benchSpacer = ''; el.appendChild(sp); }
     sp.style.cssText = arguments[1] ? 'grid-column: 1 / -1; width: 1px; height: ' + arguments[2] + 'px' : 'flex-shrink: 0; height: 1px; width: ' + arguments[2] + 'px';`,
    [box, vertical, size],
  );

const domNodes = (s) => s.execute(`return document.getElementsByTagName('*').length`);

function quantile(xs, q) {
  const a = [...xs].sort((p, r) => p - r);
  if (a.length === 0) return NaN;
  const i = Math.min(a.length - 1, Math.max(0, Math.ceil(q * a.length) - 1));
  return a[i];
}
const median = (xs) => {
  const a = [...xs].sort((p, r) => p - r);
  const n = a.length;
  return n === 0 ? NaN : n % 2 ? a[(n - 1) / 2] : (a[n / 2 - 1] + a[n / 2]) / 2;
};

async function main() {
  const app = await launch({ env: { VORN_DEV_SIM: '1' } });
  const s = app.session;
  try {
    const files = await makeMedia(join(app.home, 'media'));
    await signInSimulated(s);

    await openProject(s, app.home, 'Ten', files, 10);
    const nodes10 = await domNodes(s);
    const big = await openProject(s, app.home, 'Thousand', files, BIG, BIG);
    const nodes1000 = await domNodes(s);
    const nameOf = new Map(big.project.media_pool.map((m) => [m.id, m.path.split('/').pop()]));
    big.timeline.videoNames = big.timeline.video.map((c) => ({ name: nameOf.get(c.media_id), inMs: c.in_ms }));

    const VIEW = '[data-testid=timeline-viewport]';
    const GRID = '[data-testid=media-grid]';
    const phases = [];
    const widths = {};
    await setZoom(s, 40);
    widths[40] = await scrollSize(s, VIEW, false);
    phases.push(['scroll at 40 px/s', await sweep(s, SWEEP_S)]);
    await setZoom(s, 240);
    widths[240] = await scrollSize(s, VIEW, false);
    phases.push(['scroll at 240 px/s', await sweep(s, SWEEP_S)]);
    phases.push(['12 Ctrl+wheel zoom steps', await wheelZoom(s)]);
    const played = await play(s, big.timeline, PLAY_S);
    phases.push([`${PLAY_S} s of play`, played.frames]);
    const trimAt = await centreOf(s, '[data-testid=clip-block][data-idx="3"] [data-testid=trim-right]');
    phases.push(['3 s trim drag', await trimDrag(s)]);
    const poolHeight = await scrollSize(s, GRID, true);
    // The pool's items (the grid mounts only the tiles near its view), and the tiles mounted.
    const tiles = await s.execute(`return Number(document.querySelector('[data-testid=media-grid]').dataset.count)`);
    const mountedTiles = await s.execute(`return document.querySelectorAll('[data-testid=media-tile]').length`);
    phases.push([`pool of ${tiles} tiles end to end`, await sweep(s, SWEEP_S, GRID, true)]);

    // The same editor with an empty project whose scroll boxes have the big project's size: what
    // the window costs without any clip or tile, scrolled, zoomed, played and dragged alike.
    await openProject(s, app.home, 'Empty', files, 0);
    const empty = [];
    await setZoom(s, 40);
    await padScrollBox(s, VIEW, false, widths[40]);
    empty.push(await sweep(s, SWEEP_S));
    await setZoom(s, 240);
    await padScrollBox(s, VIEW, false, widths[240]);
    empty.push(await sweep(s, SWEEP_S));
    await padScrollBox(s, VIEW, false, widths[40]);
    empty.push(await wheelZoom(s));
    empty.push((await play(s, { video: [] }, PLAY_S)).frames);
    empty.push(await trimDrag(s, trimAt));
    await padScrollBox(s, GRID, true, poolHeight);
    empty.push(await sweep(s, SWEEP_S, GRID, true));
    const base = await baseline(s, BASE_S);

    const bm = median(base);
    const fmt = (v) => v.toFixed(2);
    console.log(`bare page: ${base.length} frames, median interval ${fmt(bm)} ms (${fmt(1000 / bm)} fps), p95 ${fmt(quantile(base, 0.95))} ms`);
    console.log('Against the bare page, and against the empty editor with scroll boxes of the same size (target: median <= 1.05x, p95 <= 1.25x, late <= 2 %):');
    console.log('phase                            frames  median/bare  p95/bare  late   |  median/empty  p95/empty  late (>1.5x empty median)');
    for (const [i, [name, xs]] of phases.entries()) {
      const e = empty[i];
      const em = median(e);
      const late = (xs, m) => ((xs.filter((v) => v > 1.5 * m).length / Math.max(1, xs.length)) * 100).toFixed(1).padStart(5);
      console.log(
        `${name.padEnd(32)} ${String(xs.length).padStart(6)}  ${fmt(median(xs) / bm).padStart(10)}x  ${fmt(quantile(xs, 0.95) / bm).padStart(7)}x  ${late(xs, bm)} %  |` +
          `  ${fmt(median(xs) / em).padStart(11)}x  ${fmt(quantile(xs, 0.95) / quantile(e, 0.95)).padStart(8)}x  ${late(xs, em)} %  (empty: ${e.length} frames, median ${fmt(em)} ms)`,
      );
    }
    console.log(`DOM nodes in the editor: ${nodes10} at 10 clips, ${nodes1000} at ${BIG} clips and ${tiles} pool items, ${mountedTiles} tiles mounted (ratio ${fmt(nodes1000 / nodes10)})`);
    const c = played.cuts;
    console.log(`cut to the next clip's first frame: median ${c.length ? median(c) : 'n/a'} frames over ${c.length} cuts (max ${c.length ? Math.max(...c) : 'n/a'}${played.unseen ? ', last cut not shown before the end' : ''})`);
    if (process.env.VORN_FPS_RAW) writeFileSync(process.env.VORN_FPS_RAW, JSON.stringify({ base, phases, empty, cuts: c }));
  } catch (e) {
    e.message += `\nprogram stderr:\n${app.stderr()}`;
    throw e;
  } finally {
    await app.stop();
  }
}

await main();
