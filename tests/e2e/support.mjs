// Shared set-up of the end-to-end tests: a private HOME and XDG folders per program run, the real
// vorn-studio under WebKitWebDriver, tiny media made with ffmpeg.
import { execFile, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';

import { Driver, LEAST_WAIT_MS } from './webdriver.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const binary = process.env.VORN_STUDIO ?? join(root, process.env.VORN_BUILD_DIR ?? 'build', 'vorn-studio');

export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'vorn-e2e-'));
  const env = { ...process.env, HOME: home, NO_AT_BRIDGE: '1' };
  for (const [k, sub] of [
    ['XDG_DATA_HOME', '.local/share'],
    ['XDG_CONFIG_HOME', '.config'],
    ['XDG_CACHE_HOME', '.cache'],
    ['XDG_STATE_HOME', '.local/state'],
    ['XDG_RUNTIME_DIR', 'run'],
  ]) {
    env[k] = join(home, sub);
    mkdirSync(env[k], { recursive: true, mode: 0o700 });
  }
  // The system browser of these tests records the addresses it is asked to open: nothing leaves
  // the machine, and the tests can see what the program opened.
  const opened = join(home, 'opened-urls');
  const recorder = join(home, 'record-url');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`);
  chmodSync(recorder, 0o755);
  mkdirSync(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
  const schemes = ['http', 'https', 'mailto', 'tel'];
  writeFileSync(
    join(env.XDG_DATA_HOME, 'applications', 'vorn-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${recorder} %u\nNoDisplay=true\n` +
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}\n`,
  );
  writeFileSync(
    join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=vorn-test-browser.desktop\n`).join('')}`,
  );
  const openedUrls = () => {
    try {
      return readFileSync(opened, 'utf8').split('\n').filter(Boolean);
    } catch {
      return [];
    }
  };

  // The web processes may still be writing their caches for a moment after the program ends.
  const cleanup = () => {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch {
      /* left for the system's temporary-file cleaning */
    }
  };
  return { home, env, cleanup, openedUrls };
}

// Starts the program under the driver and waits until the page has its version from the core.
// The program runs through a small wrapper that records its process id and exit code; `prefix`
// is a command line it runs under (such as prlimit with a lower limit); `env` adds variables for
// the program (VORN_API_BASE of a test's backend).
export async function launch({ prefix = [], env = {} } = {}) {
  const h = makeHome();
  Object.assign(h.env, env);
  const exitFile = join(h.home, 'exit-code');
  const pidFile = join(h.home, 'pid');
  const wrapper = join(h.home, 'vorn-studio-wrapper');
  const pre = prefix.map((a) => `'${a.replaceAll("'", "'\\''")}' `).join('');
  // Started in the private HOME, so a save dialog given a bare name proposes a folder there.
  writeFileSync(wrapper, `#!/bin/sh\ncd "${h.home}" || exit 1\n${pre}"${binary}" "$@" 2>"${join(h.home, 'stderr.log')}" &\n` +
    `echo $! > "${pidFile}"\nwait $!\necho $? > "${exitFile}"\n`);
  chmodSync(wrapper, 0o755);
  const driver = await Driver.start(h.env);
  let session;
  try {
    session = await driver.newSession(wrapper);
    await session.waitFor(`return !!window.vornDebug && !!document.querySelector('.app-root')`, {
      what: 'the page with its test hook',
    });
  } catch (e) {
    await driver.stop();
    e.message += `\nprogram stderr:\n${readStderr(h.home)}\ndriver:\n${driver.log}`;
    h.cleanup();
    throw e;
  }
  return {
    ...h,
    driver,
    session,
    stderr: () => readStderr(h.home),
    pid: () => Number(readFileSync(pidFile, 'utf8').trim()),
    async exitCode(timeout = LEAST_WAIT_MS) {
      const end = Date.now() + timeout;
      while (Date.now() < end) {
        if (existsSync(exitFile)) {
          const t = readFileSync(exitFile, 'utf8').trim();
          if (t !== '') return Number(t);
        }
        await sleep(50);
      }
      return null;
    },
    async stop() {
      await session.close();
      await driver.stop();
      h.cleanup();
    },
  };
}

function readStderr(home) {
  try {
    return readFileSync(join(home, 'stderr.log'), 'utf8');
  } catch {
    return '';
  }
}

const run = promisify(execFile);

export async function ffmpeg(...args) {
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
}

// Raw RGB pixels of a picture, through ImageMagick.
export function pixels(png) {
  const [w, h] = execFileSync('identify', ['-format', '%w %h', png]).toString().split(' ').map(Number);
  const data = execFileSync('convert', [png, '-depth', '8', 'rgb:-'], { maxBuffer: 64 * 1024 * 1024 });
  return { w, h, data };
}

// Share of pixels close to a colour, and of bright (white-ish) pixels.
export function colourShares({ data }, [r, g, b], tolerance = 8) {
  let near = 0,
    bright = 0;
  const n = data.length / 3;
  for (let i = 0; i < data.length; i += 3) {
    const pr = data[i],
      pg = data[i + 1],
      pb = data[i + 2];
    if (Math.abs(pr - r) <= tolerance && Math.abs(pg - g) <= tolerance && Math.abs(pb - b) <= tolerance) near++;
    if (pr > 200 && pg > 200 && pb > 200) bright++;
  }
  return { near: near / n, bright: bright / n };
}
