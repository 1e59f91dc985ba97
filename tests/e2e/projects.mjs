// Getting a session and a project into the editor the way the editor journeys do: the program
// started and signed in to the simulated session, a project made and imported through the core,
// opening it from Home's recent grid, and the playhead put where the preview is looked at.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { centreOf, click } from './pointer.mjs';
import { launch } from './support.mjs';

// The start of most journeys: the program in the simulated session, signed in at Home, with an
// empty folder HOME/media for the journey's own files. `env` adds variables for the program.
export async function startJourney({ env = {} } = {}) {
  const app = await launch({ env: { VORN_DEV_SIM: '1', ...env } });
  // The caller has no handle to stop it with until this returns.
  try {
    const media = join(app.home, 'media');
    mkdirSync(media, { recursive: true });
    await signInSimulated(app.session);
    return { app, s: app.session, media };
  } catch (e) {
    await app.stop().catch(() => {});
    throw e;
  }
}

// A click on the ruler near film time `ms` (40 px/s at the first zoom); answers the film time of
// the pixel it clicks, where the playhead goes.
export async function clickRuler(s, ms) {
  const left = await s.execute(`return document.querySelector('[data-testid=ruler]').getBoundingClientRect().left`);
  const y = (await centreOf(s, '[data-testid=ruler]'))[1];
  const x = Math.round(left + (ms / 1000) * 40);
  await click(s, [x, y]);
  return ((x - left) / 40) * 1000;
}

// Puts the playhead at `ms` with a ruler click and waits until the preview shows the picture
// under it: the photo decoded, or the video seeked with a frame at hand.
export async function seekPreview(s, ms, kind) {
  await clickRuler(s, ms);
  const ready =
    kind === 'photo'
      ? `const i = document.querySelector('[data-testid=preview-photo]'); return !!i && i.complete && i.naturalWidth > 0`
      : `const v = document.querySelector('[data-testid=preview-video]'); return !!v && v.readyState >= 2 && !v.seeking`;
  await s.waitFor(ready, { what: `the ${kind} in the preview` });
  // Two frames for the overlay and the picture to be painted.
  await s.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
}

// Signs in with the simulated session (VORN_DEV_SIM=1) and waits for Home.
export async function signInSimulated(s) {
  await s.waitFor(`return !!document.querySelector('input[type=email]')`);
  await s.typeText('input[type=email]', 'sim@example.org');
  await s.typeText('input[type=password]', 'anything');
  await s.pressKeys('Enter');
  await s.waitFor(`return !document.querySelector('input[type=password]') && document.body.innerText.includes('Settings')`, { what: 'Home' });
}

// A new project NAME.vorn under HOME/projects with `files` imported into its pool (not saved).
export async function newImportedProject(s, home, name, files) {
  const dir = join(home, 'projects');
  mkdirSync(dir, { recursive: true });
  const path = join(dir, `${name}.vorn`);
  const made = (await s.call('invoke', 'project_new', { name, eventType: 'wedding', eventDate: '2026-06-01', principals: ['Ana'] })).value;
  const imported = await s.call('invoke', 'media_import_paths', { projectPath: path, paths: files });
  if (!imported.ok) throw new Error(`import failed: ${imported.error}`);
  made.media_pool = imported.value.map((e) => e.Ok);
  if (!made.media_pool.every(Boolean)) throw new Error(`import failed: ${JSON.stringify(imported.value)}`);
  return { path, project: made };
}

// Saves the project, goes back to Home if the editor is open, and opens it from its recent card;
// `clipsShown` is the page condition on the number of clip blocks that means the editor is ready.
export async function saveAndOpen(s, path, project, { clipsShown = `=== ${project.timeline.video_track.length}`, timeout } = {}) {
  const saved = await s.call('invoke', 'project_save', { path, project });
  if (!saved.ok) throw new Error(`save failed: ${saved.error}`);
  if (await s.execute(`return !!document.querySelector('[data-testid=editor]')`)) {
    await s.execute(`document.querySelector('[aria-label="Back to projects"]').click()`);
  }
  await s.waitFor(`return !document.querySelector('[data-testid=editor]') && document.body.innerText.includes('Settings')`, { what: 'Home' });
  // Home reads the recent list when it opens: visit Settings and come back.
  await s.clickButton('Settings');
  await s.clickButton('Done');
  const card = `[aria-label="${project.name}"]`;
  await s.waitFor(`return !!document.querySelector(${JSON.stringify(card)})`, { what: 'the recent card' });
  await s.cmd('POST', `/element/${await s.find(card)}/click`, {});
  await s.waitFor(`return document.querySelectorAll('[data-testid=clip-block]').length ${clipsShown}`, {
    what: 'the editor with its clips',
    ...(timeout ? { timeout } : {}),
  });
}

// Renders `project` through the core as the export dialog does, waits for its last progress event
// and fails with the render's own error when it has one.
export async function renderInWindow(s, project, preset_id, out_path) {
  const started = await s.call('invoke', 'render_start', { req: { project, preset_id, out_path } });
  assert.equal(started.ok, true, started.error);
  const end = await s.waitFor(
    `const e = window.vornDebug.lastEvents.filter((x) => x.event === 'render:progress' && x.payload.render_id === ${JSON.stringify(started.value)} && x.payload.done);
     return e.length ? e[e.length - 1].payload : null`,
    { timeout: 180000, what: 'the render to end' },
  );
  assert.equal(end.error ?? null, null, end.error);
  return end;
}
