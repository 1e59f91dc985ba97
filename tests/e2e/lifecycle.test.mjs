// Start-up and the ways the program ends: Quit and closing the window (with the page's quit
// handshake), a start without a display, and a window that is dark from its first frame.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { binary, colourShares, launch, makeHome, pixels } from './support.mjs';

for (const [item, what] of [
  ['quit', 'Quit'],
  ['close_window', 'closing the window'],
]) {
  test(`${what} lets the page confirm and exits 0`, async () => {
    const app = await launch();
    try {
      // The program may end before this call's answer gets back to the driver.
      await app.session.execute(
        `setTimeout(() => window.vornDebug.shell('debug_menu', { id: arguments[0] }).catch(() => {}), 200);`,
        [item],
      );
      const code = await app.exitCode();
      assert.equal(code, 0, app.stderr());
      // The page answered quit_ready, so the program did not wait out its two-second grace.
      assert.doesNotMatch(app.stderr(), /did not answer the quit/);
    } finally {
      await app.stop();
    }
  });
}

test('a page that never confirms gets about two seconds, then the program exits 0', async () => {
  const app = await launch();
  try {
    // The page's event dispatch swallows app:before-quit, so no quit_ready comes.
    await app.session.execute(`const e = window.__vornHost.e;
      window.__vornHost.e = (name, json) => (name === 'app:before-quit' ? undefined : e(name, json));`);
    const t0 = Date.now();
    await app.session.execute(
      `setTimeout(() => window.vornDebug.shell('debug_menu', { id: 'quit' }).catch(() => {}), 200);`,
    );
    assert.equal(await app.exitCode(), 0, app.stderr());
    // The grace ran out (never sooner than its two seconds); how much later is the machine's.
    assert.ok(Date.now() - t0 >= 2000, `ended after ${Date.now() - t0} ms`);
    assert.match(app.stderr(), /did not answer the quit/);
  } finally {
    await app.stop();
  }
});

test('a termination signal asks the page like Quit and exits 0', async () => {
  const h = makeHome();
  try {
    const p = spawn(binary, ['--report-startup'], { env: h.env, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    const exited = new Promise((r) => p.on('exit', (code, signal) => r({ code, signal })));
    await new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error(`the page did not load: ${err}`)), 120000);
      p.stderr.on('data', (b) => {
        err += b;
        if (/page loaded at \d+/.test(err)) {
          clearTimeout(t);
          resolve();
        }
      });
    });
    await sleep(500);
    p.kill('SIGTERM');
    assert.deepEqual(await exited, { code: 0, signal: null });
    assert.doesNotMatch(err, /did not answer the quit/);
  } finally {
    h.cleanup();
  }
});

test('without a display the program reports it and exits 101', async () => {
  const h = makeHome();
  try {
    const env = { ...h.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = await new Promise((resolve) => {
      const p = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
      let err = '';
      p.stderr.on('data', (b) => (err += b));
      p.on('exit', (code) => resolve({ code, err }));
    });
    assert.equal(r.code, 101);
    assert.match(r.err, /error while running Vorn Studio/);
  } finally {
    h.cleanup();
  }
});

const inputTool = join(dirname(binary), 'vorn-e2e-input');

test('the window is dark from its first frame', { skip: (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb of scripts/e2e.sh and vorn-e2e-input' }, async () => {
  const h = makeHome();
  const p = spawn(binary, [], { env: h.env, stdio: 'ignore' });
  try {
    const shots = [];
    // From before the window maps until a few captures after it (the machine may be busy).
    const end = Date.now() + 60000;
    let n = 0;
    let firstAt = null;
    let window = null;
    while (Date.now() < end && !(shots.length >= 4 && Date.now() - firstAt > 2500)) {
      let id = null;
      try {
        // The toplevel, not GDK's small unmapped leader window of the same name.
        const tree = execFileSync('xwininfo', ['-root', '-tree'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
        for (const m of tree.matchAll(/(0x[0-9a-f]+) "Vorn Studio": \(.*?\)\s+(\d+)x(\d+)/g))
          if (Number(m[2]) >= 1000) id = m[1];
      } catch {
        /* not mapped yet */
      }
      if (id) {
        const file = join(h.home, `shot-${n++}.png`);
        try {
          execFileSync('import', ['-window', id, file], { stdio: 'ignore' });
          shots.push(file);
          firstAt ??= Date.now();
          window = id;
        } catch {
          /* the window went away between the two calls */
        }
      }
      await sleep(id ? 60 : 20);
    }
    assert.ok(shots.length >= 3, `only ${shots.length} captures`);
    // No capture shows a white flash; the first, taken before the page can paint much, is the
    // window's own #0a0a0c nearly everywhere.
    for (const [i, f] of shots.entries()) {
      const px = pixels(f);
      const { near, bright } = colourShares(px, [0x0a, 0x0a, 0x0c]);
      assert.ok(bright < 0.05, `capture ${i}: ${(bright * 100).toFixed(1)}% bright pixels`);
      if (i === 0) {
        assert.ok(px.w >= 1100 && px.h >= 700, `window of ${px.w}x${px.h}`);
        assert.ok(near > 0.85, `first capture: only ${(near * 100).toFixed(1)}% of pixels are #0a0a0c`);
      }
    }
    // From its map until the program's first paint the window shows what the X server fills it
    // with, and so does any part the program has yet to paint again: its own background, which
    // must be the page's colour, not none (what lay beneath it). With the program stopped, a white
    // window laid over part of it and taken away leaves exactly that there.
    const at = execFileSync('xwininfo', ['-id', window]).toString();
    const [x, y] = ['X', 'Y'].map((a) => Number(at.match(new RegExp(`Absolute upper-left ${a}:\\s+(-?\\d+)`))[1]));
    const exposed = join(h.home, 'exposed.png');
    p.kill('SIGSTOP');
    try {
      execFileSync(inputTool, ['cover', String(x + 200), String(y + 200), '600', '400']);
      execFileSync('import', ['-window', window, exposed], { stdio: 'ignore' });
    } finally {
      p.kill('SIGCONT');
    }
    const part = join(h.home, 'exposed-part.png');
    execFileSync('convert', [exposed, '-crop', '600x400+200+200', '+repage', part]);
    const { near } = colourShares(pixels(part), [0x0a, 0x0a, 0x0c]);
    assert.ok(near > 0.99, `where the program has not painted: only ${(near * 100).toFixed(1)}% of pixels are #0a0a0c`);
  } finally {
    p.kill('SIGTERM');
    await new Promise((r) => (p.exitCode !== null ? r() : p.once('exit', r)));
    h.cleanup();
  }
});
