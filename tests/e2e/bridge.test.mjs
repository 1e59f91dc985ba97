// Event import in the real window: the demo package, a local folder through the real folder
// dialog, a refused second import into the same folder, and an event from a loopback backend.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { backendTool, startBackend } from './backend.mjs';
import { startJourney } from './projects.mjs';
import { binary, colourShares, ffmpeg, launch, pixels, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const noBackend = !existsSync(backendTool) && 'needs vorn-e2e-backend (built with the tests)';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-bridge');
mkdirSync(shots, { recursive: true });
const typeInto = (title, ...keys) => promisify(execFile)(inputTool, ['keys', title, ...keys]);

const dialogText = (s) => s.execute(`return document.querySelector('[role=dialog]')?.textContent ?? ''`);
async function waitDialog(s, t, timeout = 20000) {
  try {
    await s.waitFor(`return (document.querySelector('[role=dialog]')?.textContent ?? '').includes(${JSON.stringify(t)})`, {
      what: JSON.stringify(t),
      timeout,
    });
  } catch (e) {
    e.message += ` — the dialog reads: ${JSON.stringify(await dialogText(s))}`;
    throw e;
  }
}

async function shot(s, name) {
  await sleep(400);
  const file = join(shots, `${name}.png`);
  writeFileSync(file, await s.screenshot());
  const px = pixels(file);
  return {
    dark: colourShares(px, [0x0a, 0x0a, 0x0c], 40).near,
    surface: colourShares(px, [0x11, 0x11, 0x14], 3).near,
    bright: colourShares(px, [0x0a, 0x0a, 0x0c]).bright,
    w: px.w,
    h: px.h,
  };
}

// Types into the dialog's focused field, replacing what it holds.
async function fill(s, css, value) {
  const id = await s.find(css);
  await s.cmd('POST', `/element/${id}/clear`, {});
  await s.typeText(css, value);
}

// Samples the overall percent every few frames until the result shows; answers the samples.
async function watchPull(s, timeout = 60000) {
  return s.run(
    `const seen = [];
     const end = Date.now() + ${timeout};
     while (Date.now() < end) {
       const p = document.querySelector('[data-testid=bridge-overall-percent]');
       if (p) seen.push(parseInt(p.textContent, 10));
       const t = document.querySelector('[role=dialog]')?.textContent ?? '';
       if (t.includes('assets downloaded') || t.includes('files imported') || document.querySelector('[role=dialog] [role=alert]')) return seen;
       await new Promise((r) => setTimeout(r, 30));
     }
     return seen;`,
  );
}

const assertNeverFalls = (seen) => {
  for (let i = 1; i < seen.length; i++) assert.ok(seen[i] >= seen[i - 1], `percent fell: ${seen.join(',')}`);
};

describe('event import in a simulated session', () => {
  let app, s;
  before(async () => {
    ({ app, s } = await startJourney());
  });
  after(async () => {
    await app?.stop();
  });

  test('demo: summary, paced pull that never falls back, result, Open Project opens the editor', async () => {
    await s.clickButton('Import from Mobile Event…');
    await waitDialog(s, 'Import from a mobile event.');
    assert.equal(await s.execute(`return document.activeElement.placeholder`), '/path/to/event-folder');
    await s.clickButton('Mobile event');
    assert.equal(await s.execute(`return [...document.querySelectorAll('[aria-pressed=true]')].map(b => b.textContent).join()`), 'Mobile event');
    await fill(s, '[role=dialog] input', 'demo');
    await s.pressKeys('Enter');
    await waitDialog(s, 'Bridge import — demo');
    const t = await dialogText(s);
    assert.ok(t.includes('wedding · 2026-06-17 · Tomas + Ilse'), t);
    assert.ok(t.includes('Total payload · 47.9 MB. Links expire in 60 min.'), t);
    const tiles = await s.execute(`return [...document.querySelectorAll('[data-testid=bridge-summary] [style*="font-size: 18px"]')].map(e => e.textContent)`);
    assert.deepEqual(tiles, ['2', '1', '1']);
    const ready = await shot(s, 'ready');
    assert.ok(ready.surface > 0.1 && ready.bright < 0.02, JSON.stringify(ready));

    await s.clickButton('Download & Create Project');
    await s.waitFor(`return !!document.querySelector('[data-testid=bridge-current-item]')`, { what: 'the current item' });
    const pulling = await shot(s, 'pulling');
    assert.ok(pulling.surface > 0.1 && pulling.bright < 0.02, JSON.stringify(pulling));
    const seen = await watchPull(s);
    assertNeverFalls(seen);
    await waitDialog(s, '✓ 4 assets downloaded');
    const path = await s.execute(`return document.querySelector('[data-testid=bridge-project-path]').textContent`);
    assert.ok(path.endsWith('.vorn') && existsSync(path), path);
    await s.clickButton('Open Project');
    await s.waitFor(`return document.querySelector('[data-testid=editor-project-name]')?.textContent === 'Bridge import — demo'`, {
      what: 'the editor on the pulled project',
    });
  });
});

describe('local folders', { skip: realInput }, () => {
  let app, s, folder, target;
  before(async () => {
    ({ app, s } = await startJourney());
    folder = join(app.home, 'event-media');
    mkdirSync(folder, { recursive: true });
    await ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30:duration=1', '-f', 'lavfi', '-i', 'sine=duration=1',
      '-shortest', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', join(folder, 'clip1.mp4'));
    await ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30:duration=1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p',
      join(folder, 'clip2.mp4'));
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=red:size=400x300', '-frames:v', '1', join(folder, 'photo.jpg'));
  });
  after(async () => {
    await app?.stop();
  });

  async function scanThroughDialog() {
    await s.clickButton('Import from Mobile Event…');
    await waitDialog(s, 'Event folder');
    await Promise.all([
      s.clickButton('Choose…'),
      typeInto('Open', 'ctrl+l', 'sleep:300', `text:${folder}`, 'sleep:600', 'Return-until-closed'),
    ]);
    await s.waitFor(`return document.querySelector('[role=dialog] input')?.value === ${JSON.stringify(folder)}`, {
      what: 'the chosen folder',
    });
    await s.clickButton('Scan folder');
    await waitDialog(s, 'Download & Create Project');
  }

  test('a folder chosen in the real dialog becomes a project listed at once', async () => {
    await scanThroughDialog();
    assert.ok((await dialogText(s)).includes('event-media'));
    target = await s.execute(`return document.querySelectorAll('[role=dialog] input')[0].value`);
    await s.clickButton('Download & Create Project');
    await waitDialog(s, '✓ 3 files imported');
    const path = await s.execute(`return document.querySelector('[data-testid=bridge-project-path]').textContent`);
    const name = await s.execute(`return document.querySelector('[data-testid=bridge-project-path]').textContent.split('/').pop().replace(/\\.vorn$/, '')`);
    await s.clickButton('Close');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`);
    await s.waitFor(`return !!document.querySelector('[aria-label=${JSON.stringify(name)}]')`, { what: 'the new card' });
    assert.equal(await s.execute(`return document.activeElement.textContent`), 'Import from Mobile Event…');
    target = { dir: target, path, bytes: readFileSync(path), mtime: statSync(path).mtimeMs };
  });

  test('the same import again is refused and changes nothing; Back and another folder succeed', async () => {
    await scanThroughDialog();
    await s.clickButton('Download & Create Project');
    await s.waitFor(`return !!document.querySelector('[role=dialog] [role=alert]')`, { what: 'the refusal' });
    const refusal = await s.execute(`return document.querySelector('[role=dialog] [role=alert]').textContent`);
    assert.ok(refusal.length > 0, refusal);
    assert.deepEqual(readFileSync(target.path), target.bytes);
    await s.clickButton('Back');
    await fill(s, '[role=dialog] input', `${target.dir} again`);
    await s.clickButton('Download & Create Project');
    await waitDialog(s, '✓ 3 files imported');
    await s.pressKeys('Escape');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`);
    assert.equal(await s.execute(`return document.activeElement.textContent`), 'Import from Mobile Event…');
  });
});

describe('an event from the backend', { skip: noBackend }, () => {
  let backend, app, s, media;
  before(async () => {
    const home0 = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-bridge-media');
    media = home0;
    mkdirSync(media, { recursive: true });
    await ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30:duration=1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p',
      join(media, 'first.mp4'));
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=blue:size=400x300', '-frames:v', '1', join(media, 'second.jpg'));
    const size = (f) => statSync(join(media, f)).size;
    const now = Date.now();
    const manifest = {
      event_id: 'evt_live',
      event: { event_type: 'birthday', date: '2026-03-03', couple_or_principals: ['Mia'], name: 'Mia turns 30' },
      assets: [
        { id: 'a1', kind: 'video', filename: 'first.mp4', size_bytes: size('first.mp4'), duration_ms: 1000, width: 320, height: 240, url: 'asset:first.mp4' },
        { id: 'a2', kind: 'photo', filename: 'second.jpg', size_bytes: size('second.jpg'), duration_ms: null, width: 400, height: 300, url: 'asset:second.jpg' },
      ],
      beds: [],
      issued_at: new Date(now).toISOString(),
      expires_at: new Date(now + 3600000).toISOString(),
    };
    backend = await startBackend({
      users: [{ email: 'mia@example.org', display_name: 'Mia', email_verified: true }],
      assets: { 'first.mp4': join(media, 'first.mp4'), 'second.jpg': join(media, 'second.jpg') },
      packages: [
        { id: 'evt_live', manifest },
        {
          id: 'evt_held',
          manifest: {
            ...manifest,
            event_id: 'evt_held',
            event: { ...manifest.event, name: 'Held event' },
            assets: [{ ...manifest.assets[0], url: 'base:/held/first.mp4' }],
          },
        },
      ],
      held: [{ path: '/held/first.mp4', file: join(media, 'first.mp4') }],
      routes: [{ method: 'POST', path: '/events/evt_forbidden/bridge/package', status: 403, message: null }],
    });
    app = await launch({ env: { VORN_API_BASE: backend.base } });
    s = app.session;
    await s.waitFor(`return !!document.querySelector('input[type=email]')`);
    await s.typeText('input[type=email]', 'mia@example.org');
    await s.typeText('input[type=password]', 'correct horse');
    await s.pressKeys('Enter');
    await s.waitFor(`return document.body.textContent.includes('Recent Projects')`, { what: 'Home' });
  });
  after(async () => {
    await app?.stop();
    await backend?.stop();
  });

  test('two files download with live progress; a 403 reads as the collaborator sentence', async () => {
    await s.clickButton('Import from Mobile Event…');
    await s.clickButton('Mobile event');
    await fill(s, '[role=dialog] input', 'evt_live');
    await s.pressKeys('Enter');
    await waitDialog(s, 'Mia turns 30');
    await s.clickButton('Download & Create Project');
    await waitDialog(s, '✓ 2 assets downloaded');
    const path = await s.execute(`return document.querySelector('[data-testid=bridge-project-path]').textContent`);
    const project = JSON.parse(readFileSync(path, 'utf8'));
    assert.equal(project.media_pool.length, 2);
    const events = await s.execute(`return window.vornDebug.lastEvents.filter(e => e.event === 'bridge:progress').map(e => e.payload)`);
    assert.ok(events.some((p) => p.asset_id === 'a1'), JSON.stringify(events));
    assert.ok(events.some((p) => p.done), JSON.stringify(events));
    await s.clickButton('Close');

    await s.clickButton('Import from Mobile Event…');
    await s.clickButton('Mobile event');
    await fill(s, '[role=dialog] input', 'evt_forbidden');
    await s.pressKeys('Enter');
    await s.waitFor(`return !!document.querySelector('[role=dialog] [role=alert]')`, { what: 'the failure' });
    const [msg, colour] = await s.execute(`const a = document.querySelector('[role=dialog] [role=alert]');
      return [a.textContent, getComputedStyle(a).color]`);
    assert.equal(msg, "Forbidden — you aren't a collaborator on this event.");
    assert.equal(colour, 'rgb(255, 93, 93)');
    await s.clickButton('Switch to Local folder');
    await waitDialog(s, 'Event folder');
  });

  test('a pull left by its backdrop goes on; reopened it shows its progress; Home tells its end', async () => {
    await s.pressKeys('Escape');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`);
    await s.clickButton('Import from Mobile Event…');
    await s.clickButton('Mobile event');
    await fill(s, '[role=dialog] input', 'evt_held');
    await s.pressKeys('Enter');
    await waitDialog(s, 'Held event');
    await s.clickButton('Download & Create Project');
    await s.waitFor(`return !!document.querySelector('[data-testid=bridge-pull-progress]')`, { what: 'the pull' });
    await shot(s, 'held-pulling');
    await s.execute(`const o = document.querySelector('[role=dialog]').parentElement;
      o.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); o.dispatchEvent(new MouseEvent('click', { bubbles: true }));`);
    await s.waitFor(`return !document.querySelector('[role=dialog]')`, { what: 'the dialog closed by its backdrop' });
    await s.clickButton('Import from Mobile Event…');
    await s.waitFor(`return !!document.querySelector('[data-testid=bridge-pull-progress]')`, { what: 'the pull shown again' });
    await s.pressKeys('Escape');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`, { what: 'the dialog closed by Escape' });
    assert.equal(await s.execute(`return !!document.querySelector('[data-testid=pull-notice]')`), false);

    await backend.send({ release: true });
    await s.waitFor(`return (document.querySelector('[data-testid=pull-notice]')?.textContent ?? '').includes('Event "Held event" imported —')`, {
      what: 'the notice of the finished pull',
      timeout: 30000,
    });
    await shot(s, 'held-notice');
    await s.waitFor(`return !!document.querySelector('[aria-label="Held event"]')`, { what: 'the new card' });
    await s.clickButton('Open');
    await s.waitFor(`return document.querySelector('[data-testid=editor-project-name]')?.textContent === 'Held event'`, {
      what: 'the editor on the pulled project',
    });
  });
});
