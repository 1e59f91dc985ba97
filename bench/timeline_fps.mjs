// Drives the editor through scrolling, zooming, playing and trimming a 1,000-clip project and
// records requestAnimationFrame intervals; prints each phase against a bare page's frame loop.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ffmpeg, launch } from '../tests/e2e/support.mjs';

const app = await launch({ env: { VORN_DEV_SIM: '1' } });
const s = app.session;
await s.cmd('POST', '/timeouts', { script: 120000 });
const median = (a) => { const b = [...a].sort((x, y) => x - y); return b[Math.floor(b.length / 2)] ?? 0; };
const p95 = (a) => { const b = [...a].sort((x, y) => x - y); return b[Math.floor(b.length * 0.95)] ?? 0; };

// Runs `body` (page code with `frame()` called each animation frame until it answers true) and
// answers the frame intervals.
const record = (body) => s.run(`
  const gaps = []; let last = null;
  ${body}
  const started = performance.now();
  let failure = null;
  await new Promise((done) => {
    const tick = (ts) => { if (last !== null) gaps.push(ts - last); last = ts;
      try { if (step(ts) || ts - started > 20000) return done(); } catch (e) { failure = String(e); return done(); }
      requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  if (failure) throw new Error(failure);
  return gaps;`);

async function openProject(name, clips, fx) {
  const dir = join(app.home, 'projects');
  mkdirSync(dir, { recursive: true });
  const path = join(dir, `${name}.vorn`);
  const made = (await s.call('invoke', 'project_new', { name, eventType: 'wedding', eventDate: '2026-06-01', principals: ['A'] })).value;
  made.media_pool = pool;
  const photos = pool.filter((m) => m.kind === 'photo');
  const videos = pool.filter((m) => m.kind === 'video');
  made.timeline.video_track = Array.from({ length: clips }, (_, i) => {
    const m = i % 10 < 7 ? photos[i % photos.length] : videos[i % videos.length];
    return { media_id: m.id, in_ms: 0, out_ms: m.kind === 'photo' ? 2500 : 2000, transition_in: 'hard_cut', filter: 'none' };
  });
  made.timeline.fx_track = Array.from({ length: fx }, (_, i) => ({ kind: 'caption', start_ms: i * 12000, duration_ms: 3000, payload: { text: `Caption ${i}`, position: 'bottom', background: 'subtle', animation: 'fade' } }));
  const audio = pool.find((m) => m.kind === 'audio');
  made.timeline.music_track = [{ media_id: audio.id, start_ms: 0, volume_db: 0 }];
  await s.call('invoke', 'project_save', { path, project: made });
  if (await s.execute(`return !!document.querySelector('[data-testid=editor]')`)) {
    await s.execute(`document.querySelector('[aria-label="Back to projects"]').click()`);
  }
  await s.waitFor(`return !document.querySelector('[data-testid=editor]') && document.body.innerText.includes('Settings')`);
  await s.clickButton('Settings');
  await s.clickButton('Done');
  await s.waitFor(`return !!document.querySelector(${JSON.stringify(`[aria-label="${name}"]`)})`);
  const card = await s.find(`[aria-label="${name}"]`);
  await s.cmd('POST', `/element/${card}/click`, {});
  await s.waitFor(`return !!document.querySelector('[data-testid=clip-block]')`, { timeout: 60000 });
  await new Promise((r) => setTimeout(r, 1500));
}

let pool;
try {
  const media = join(app.home, 'media');
  mkdirSync(media, { recursive: true });
  const files = [];
  for (let i = 0; i < 7; i++) {
    const f = join(media, `p${i}.jpg`);
    await ffmpeg('-f', 'lavfi', '-i', `color=c=0x${(0x203040 + i * 0x101010).toString(16)}:size=1280x720`, '-frames:v', '1', f);
    files.push(f);
  }
  for (let i = 0; i < 3; i++) {
    const f = join(media, `v${i}.mp4`);
    await ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', f);
    files.push(f);
  }
  const bed = join(media, 'bed.m4a');
  await ffmpeg('-f', 'lavfi', '-i', 'sine=duration=20', '-c:a', 'aac', bed);
  files.push(bed);
  await s.waitFor(`return !!document.querySelector('input[type=email]')`);
  await s.typeText('input[type=email]', 'sim@example.org');
  await s.typeText('input[type=password]', 'x');
  await s.pressKeys('Enter');
  await s.waitFor(`return !document.querySelector('input[type=password]') && document.body.innerText.includes('Settings')`);
  const importPath = join(app.home, 'projects', 'pool.vorn');
  mkdirSync(join(app.home, 'projects'), { recursive: true });
  pool = (await s.call('invoke', 'media_import_paths', { projectPath: importPath, paths: files })).value.map((e) => e.Ok);

  await openProject('Ten', 10, 2);
  const domSmall = await s.execute(`return document.querySelectorAll('*').length`);
  await openProject('Thousand', 1000, 200);
  const domLarge = await s.execute(`return document.querySelectorAll('*').length`);

  const phases = {};
  const zoomTo = async (px) => {
    await s.execute(`document.querySelector('[data-testid=zoom-reset]').click()`);
    const f = px / 40;
    await s.execute(`const vp = document.querySelector('[data-testid=timeline-viewport]');
      vp.dispatchEvent(new WheelEvent('wheel', { deltaY: ${-Math.log(f) / 0.01}, ctrlKey: true, bubbles: true, cancelable: true }))`);
  };
  for (const px of [40, 240]) {
    await zoomTo(px);
    phases[`scroll ${px} px/s`] = await record(`
      const vp = document.querySelector('[data-testid=timeline-viewport]'); vp.scrollLeft = 0;
      const end = vp.scrollWidth - vp.clientWidth; const t0 = performance.now(); const span = 4000;
      const step = (ts) => { vp.scrollLeft = end * Math.min(1, (ts - t0) / span); return ts - t0 > span; };`);
  }
  await zoomTo(40);
  phases['zoom x12'] = await record(`
    const vp = document.querySelector('[data-testid=timeline-viewport]'); let n = 0; let next = performance.now();
    const step = (ts) => { if (ts >= next) { next = ts + 150; n++; vp.dispatchEvent(new WheelEvent('wheel', { deltaY: n <= 6 ? -40 : 40, ctrlKey: true, bubbles: true, cancelable: true })); } return n >= 12 && ts > next; };`);
  await s.execute(`document.querySelector('[data-testid=timeline-viewport]').scrollLeft = 0`);
  phases['play 10 s'] = await record(`
    document.querySelector('[data-testid=play]').click(); const t0 = performance.now();
    const step = (ts) => { if (ts - t0 > 10000) { document.querySelector('[data-testid=play]').click(); return true; } return false; };`);
  phases['trim drag 3 s'] = await record(`
    const h = document.querySelector('[data-testid=clip-block][data-idx="1"] [data-testid=trim-right]');
    const b = h.getBoundingClientRect(); const x0 = b.left + b.width / 2, y = b.top + b.height / 2;
    h.dispatchEvent(new MouseEvent('mousedown', { button: 0, buttons: 1, clientX: x0, clientY: y, bubbles: true }));
    const t0 = performance.now();
    const step = (ts) => { const k = (ts - t0) / 3000; window.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: x0 + 120 * Math.sin(k * Math.PI * 2), clientY: y, bubbles: true }));
      if (k >= 1) { window.dispatchEvent(new MouseEvent('mouseup', { button: 0, bubbles: true })); return true; } return false; };`);
  // Baseline: the same window and document with its body emptied, running only a frame loop.
  const base = await record(`document.body.innerHTML = ''; const t0 = performance.now();
    const step = (ts) => ts - t0 > 5000;`);
  const bm = median(base);
  console.log(`baseline (bare page): median ${bm.toFixed(2)} ms, p95 ${p95(base).toFixed(2)} ms`);
  for (const [name, gaps] of Object.entries(phases)) {
    const late = gaps.filter((g) => g > 1.5 * bm).length / Math.max(1, gaps.length);
    console.log(`${name.padEnd(16)} median ${(median(gaps) / bm).toFixed(3)}x  p95 ${(p95(gaps) / bm).toFixed(3)}x  late ${(late * 100).toFixed(1)}%  (${gaps.length} frames)`);
  }
  console.log(`DOM nodes: ${domSmall} at 10 clips, ${domLarge} at 1,000 clips (ratio ${(domLarge / domSmall).toFixed(2)})`);
  console.log('cut to first frame of the next clip: not measured by this run');
} finally {
  await app.stop();
}
