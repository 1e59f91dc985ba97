// A small client of WebKitWebDriver's HTTP interface, enough to drive the real window.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

// Every wait is a hang guard, not a speed limit: none gives up sooner than this, so a machine
// loaded by other work (or a slow web process start) does not fail a journey.
export const LEAST_WAIT_MS = 60_000;
const guard = (ms) => Date.now() + Math.max(ms, LEAST_WAIT_MS);

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.unref();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export class Driver {
  constructor(proc, port) {
    this.proc = proc;
    this.base = `http://127.0.0.1:${port}`;
    this.log = '';
  }

  static async start(env) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const d = new Driver(proc, port);
    proc.stdout.on('data', (b) => (d.log += b));
    proc.stderr.on('data', (b) => (d.log += b));
    const end = guard(0);
    while (Date.now() < end) {
      try {
        const r = await fetch(`${d.base}/status`);
        if (r.ok) return d;
      } catch {
        /* not listening yet */
      }
      await sleep(100);
    }
    proc.kill('SIGKILL');
    throw new Error(`WebKitWebDriver did not start: ${d.log}`);
  }

  async request(method, path, body) {
    const r = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) {
      const e = new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message ?? ''}`);
      e.webdriver = json.value;
      throw e;
    }
    return json.value;
  }

  async newSession(binary, args = ['--automation']) {
    const v = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(this, v.sessionId);
  }

  async stop() {
    if (this.proc.exitCode !== null) return;
    const ended = new Promise((r) => this.proc.once('exit', r));
    this.proc.kill('SIGTERM');
    await Promise.race([ended, sleep(3000)]);
    if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }
  cmd(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }
  url() {
    return this.cmd('GET', '/url');
  }
  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  // `script` is the body of an async function; its result is returned.
  async run(script, args = []) {
    const wrapped = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async (...args) => { ${script} })(...args).then(
        (v) => done({ ok: true, value: v === undefined ? null : v }),
        (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`;
    const r = await this.cmd('POST', '/execute/async', { script: wrapped, args });
    if (!r.ok) throw new Error(r.error);
    return r.value;
  }
  // Calls through the page's own host port; resolves { ok, value } or { ok: false, error }.
  call(kind, name, args = {}) {
    return this.cmd('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        window.vornDebug[arguments[0]](arguments[1], arguments[2]).then(
          (v) => done({ ok: true, value: v === undefined ? null : v }),
          (e) => done({ ok: false, error: typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e) }));`,
      args: [kind, name, args],
    });
  }
  async waitFor(script, { timeout = LEAST_WAIT_MS, what = script } = {}) {
    const end = guard(timeout);
    let last;
    while (Date.now() < end) {
      try {
        last = await this.execute(script);
        if (last) return last;
      } catch (e) {
        last = e.message;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
  }
  async click(css) {
    const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    const id = Object.values(el)[0];
    await this.cmd('POST', `/element/${id}/click`, {});
  }
  // The element matching a CSS selector (a WebDriver element reference), waiting for it.
  async find(css, { timeout = LEAST_WAIT_MS } = {}) {
    const end = guard(timeout);
    for (;;) {
      try {
        const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
        return Object.values(el)[0];
      } catch (e) {
        if (Date.now() > end) throw e;
        await sleep(100);
      }
    }
  }
  // The enabled button whose whole text (or accessible label) is `text`, waiting for it.
  async button(text, { timeout = LEAST_WAIT_MS } = {}) {
    const literal = text.includes('"') ? `concat("${text.split('"').join('", \'"\', "')}")` : `"${text}"`;
    const xpath = `//*[(self::button or @role="button") and (normalize-space(.)=${literal} or @aria-label=${literal}) and not(@disabled)]`;
    const end = guard(timeout);
    for (;;) {
      try {
        const el = await this.cmd('POST', '/element', { using: 'xpath', value: xpath });
        return Object.values(el)[0];
      } catch (e) {
        if (Date.now() > end) throw new Error(`no enabled button "${text}": ${e.message}`);
        await sleep(100);
      }
    }
  }
  async clickButton(text, opts) {
    await this.cmd('POST', `/element/${await this.button(text, opts)}/click`, {});
  }
  // Types into the field matching `css` as the keyboard would (key events, one per character).
  async typeText(css, text) {
    const id = await this.find(css);
    await this.cmd('POST', `/element/${id}/click`, {});
    await this.cmd('POST', `/element/${id}/value`, { text });
  }
  // Presses keys in order, each down and up, on whatever has focus. Names: Enter, Tab, Escape,
  // Space, Backspace, ArrowUp/Down/Left/Right, or a single character; "Shift+Tab" holds Shift.
  async pressKeys(...names) {
    const actions = [];
    for (const name of names) {
      const parts = name.split('+');
      const mods = parts.slice(0, -1).map(keyCode);
      const key = keyCode(parts[parts.length - 1]);
      for (const m of mods) actions.push({ type: 'keyDown', value: m });
      actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
      for (const m of mods.reverse()) actions.push({ type: 'keyUp', value: m });
    }
    await this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.cmd('DELETE', '/actions');
  }
  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }
  async close() {
    try {
      await this.cmd('DELETE', '');
    } catch {
      /* the program may already have ended */
    }
  }
}

const KEYS = {
  Enter: '\uE007',
  Tab: '\uE004',
  Escape: '\uE00C',
  Space: ' ',
  Backspace: '\uE003',
  Shift: '\uE008',
  Control: '\uE009',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  PageUp: '\uE00E',
  PageDown: '\uE00F',
  End: '\uE010',
  Home: '\uE011',
};

function keyCode(name) {
  if (KEYS[name]) return KEYS[name];
  if ([...name].length === 1) return name;
  throw new Error(`unknown key ${name}`);
}
