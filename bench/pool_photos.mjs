// A pool of camera-size photos scrolled with the wheel in the real window. Per size: the web
// process's memory when the editor has opened, its peak while the pool is wheeled to the bottom
// and back, and what it settles at 5 s later (from /proc); the frame intervals while wheeling and
// the share of frames in which a tile in view shows no picture; the time from a click on the
// ruler to a photo shown in the preview. Every figure also as a ratio to the 2 MP run.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';

import { memoryOf, webProcesses, wholeResident } from '../tests/e2e/procs.mjs';
import { cameraPhotos, SIZES } from '../tests/e2e/photos.mjs';
import { centreOf } from '../tests/e2e/pointer.mjs';
import { clickRuler, newImportedProject, saveAndOpen, startJourney } from '../tests/e2e/projects.mjs';
import { binary } from '../tests/e2e/support.mjs';

const COUNT = Number(process.env.VORN_POOL_PHOTOS ?? 300);
const NOTCHES = Number(process.env.VORN_POOL_NOTCHES ?? Math.ceil(COUNT / 2));
const input = promisify(execFile);
const tool = join(dirname(binary), 'vorn-e2e-input');
const mediaDir = mkdtempSync(join(tmpdir(), 'vorn-pool-photos-'));

function quantile(xs, q) {
  const a = [...xs].sort((p, r) => p - r);
  return a.length ? a[Math.min(a.length - 1, Math.max(0, Math.ceil(q * a.length) - 1))] : NaN;
}

async function run(size) {
  const [w, h] = SIZES[size];
  const files = await cameraPhotos(mediaDir, w, h, COUNT);
  const { app, s } = await startJourney();
  try {
    const { path, project } = await newImportedProject(s, app.home, `Pool ${size}`, files);
    project.timeline.video_track = project.media_pool.slice(0, 8).map((m) => ({ media_id: m.id, in_ms: 0, out_ms: 2500, transition_in: 'crossfade', filter: 'none' }));
    project.timeline.fx_track = [];
    await saveAndOpen(s, path, project);
    const web = () => webProcesses(app.pid());
    await sleep(3000);
    const open = Math.max(...web().map((p) => memoryOf(p.pid)?.rss ?? 0));
    // Frames and blank tiles, recorded in the page while the wheel turns.
    await s.execute(`window.__pool = { t: [], blank: 0, on: true };
      const g = document.querySelector('[data-testid=media-grid]');
      const loop = (t) => {
        if (!window.__pool.on) return;
        window.__pool.t.push(t);
        const box = g.getBoundingClientRect();
        const shown = [...g.querySelectorAll('[data-testid=media-tile]')].filter((e) => { const r = e.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; });
        if (shown.some((e) => { const i = e.querySelector('img'); return !i || !i.complete || i.naturalWidth === 0; })) window.__pool.blank++;
        requestAnimationFrame(loop);
      };
      requestAnimationFrame(loop);`);
    const [gx, gy] = await centreOf(s, '[data-testid=media-grid]');
    const box = await s.execute(`return { x: window.screenX, y: window.screenY + (window.outerHeight - window.innerHeight) }`);
    let peak = 0;
    const watch = setInterval(() => {
      for (const p of web()) peak = Math.max(peak, memoryOf(p.pid)?.hwm ?? 0);
    }, 200);
    let whole = 0;
    const wholeWatch = setInterval(() => (whole = Math.max(whole, wholeResident(app.pid()))), 500);
    for (const button of [5, 4]) {
      const steps = [`move:${box.x + gx},${box.y + gy}`];
      for (let i = 0; i < NOTCHES; i++) steps.push(`wheel:${button}`, 'sleep:16');
      await input(tool, ['pointer', ...steps]);
    }
    const rec = await s.execute(`window.__pool.on = false; return window.__pool`);
    // After the wheel stops: every tile in view with its picture, and the memory settled.
    const stopAt = Date.now();
    await s.waitFor(
      `const g = document.querySelector('[data-testid=media-grid]'); const box = g.getBoundingClientRect();
       return [...g.querySelectorAll('[data-testid=media-tile]')].filter((e) => { const r = e.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; })
         .every((e) => { const i = e.querySelector('img'); return i && i.complete && i.naturalWidth > 0; })`,
      { what: 'every tile in view with its picture', timeout: 60000 },
    );
    const tilesAfterStop = Date.now() - stopAt;
    await sleep(5000);
    clearInterval(watch);
    clearInterval(wholeWatch);
    const settled = Math.max(...web().map((p) => memoryOf(p.pid)?.rss ?? 0));
    const frames = rec.t.slice(1).map((v, i) => v - rec.t[i]);
    // The preview: from a click on the ruler into another photo to that photo shown.
    const seeks = [];
    for (let k = 1; k < 6; k++) {
      await s.execute(`window.__seekAt = null; document.querySelector('[data-testid=ruler]').addEventListener('mousedown', () => (window.__seekAt = performance.now()), { once: true, capture: true })`);
      const before = await s.execute(`return document.querySelector('[data-testid=preview-photo]')?.src ?? null`);
      await clickRuler(s, k * 1900 + 1200);
      seeks.push(
        await s.waitFor(
          `const i = document.querySelector('[data-testid=preview-photo]');
           return i && i.src !== ${JSON.stringify(before)} && i.complete && i.naturalWidth > 0 && window.__seekAt !== null ? performance.now() - window.__seekAt : null`,
          { what: `photo ${k} in the preview`, timeout: 30000 },
        ),
      );
    }
    return { size, open, peak, settled, whole, frames, blank: rec.blank / Math.max(1, rec.t.length), tilesAfterStop, seeks };
  } finally {
    await app.stop();
  }
}

const fmt = (v, d = 2) => (Number.isFinite(v) ? v.toFixed(d) : 'n/a');

async function main() {
  const runs = [];
  for (const size of ['2mp', '24mp', '45mp']) runs.push(await run(size));
  const base = runs[0];
  console.log(`${COUNT} photos per pool, ${NOTCHES} wheel notches down and back up`);
  console.log('size   web MiB open → peak → settled   whole peak   | peak/2MP settled/2MP | frames  median  p95 ms  p95/2MP  blank   tiles after stop | preview after a seek: median, max ms');
  for (const r of runs) {
    console.log(
      `${r.size.padEnd(6)} ${fmt(r.open, 0).padStart(6)} → ${fmt(r.peak, 0).padStart(5)} → ${fmt(r.settled, 0).padStart(5)}        ${fmt(r.whole, 0).padStart(6)}     | ` +
        `${fmt(r.peak / base.peak).padStart(7)}x ${fmt(r.settled / base.settled).padStart(10)}x | ${String(r.frames.length).padStart(6)}  ${fmt(quantile(r.frames, 0.5), 1).padStart(6)}  ${fmt(quantile(r.frames, 0.95), 1).padStart(6)}  ` +
        `${fmt(quantile(r.frames, 0.95) / quantile(base.frames, 0.95)).padStart(6)}x  ${fmt(r.blank * 100, 1).padStart(5)} %  ${String(r.tilesAfterStop).padStart(6)} ms       | ${fmt(quantile(r.seeks, 0.5), 0)}, ${fmt(Math.max(...r.seeks), 0)}`,
    );
  }
}

main()
  .catch((e) => {
    console.error(e);
    process.exitCode = 1;
  })
  .finally(() => rmSync(mediaDir, { recursive: true, force: true }));
