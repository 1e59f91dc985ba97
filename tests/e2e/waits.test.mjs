// Waits on a backend that does not answer, in the real window: the sign-in form is given up with
// Cancel and with Escape, the core stops its request, and nobody is signed in when the backend
// answers at last. Then the sender address in Settings at the smallest window.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch, root } from './support.mjs';

const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-waits');
mkdirSync(shots, { recursive: true });

const LOGIN = JSON.stringify({
  user: { id: 1, email: 'ana@example.org', display_name: 'Ana', email_verified: true, twofa_enabled: false },
  tokens: { access_token: 'late-access', refresh_token: 'late-refresh' },
});

// A loopback backend whose sign-in holds every request until told to answer.
async function holdingBackend() {
  const held = [];
  let answerAtOnce = false;
  const server = createServer((req, res) => {
    if (req.method === 'POST' && req.url === '/api/v1/auth/login') {
      req.resume();
      const entry = { res, closed: false };
      // The client hanging up before the answer: the program stopped its request.
      res.on('close', () => {
        if (!res.writableEnded) entry.closed = true;
      });
      if (answerAtOnce) {
        res.writeHead(200, { 'content-type': 'application/json' }).end(LOGIN);
      } else {
        held.push(entry);
      }
      return;
    }
    res.writeHead(404, { 'content-type': 'application/json' }).end('{"error":{"message":"not here"}}');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    base: `http://127.0.0.1:${server.address().port}/api/v1`,
    held,
    // Answers every held request with a successful sign-in, from now on at once.
    answerAll() {
      answerAtOnce = true;
      for (const h of held) if (!h.closed) h.res.writeHead(200, { 'content-type': 'application/json' }).end(LOGIN);
    },
    stop: () => new Promise((done) => server.close(done)),
  };
}

async function shot(s, name) {
  await sleep(300);
  writeFileSync(join(shots, `${name}.png`), await s.screenshot());
}

const formState = (s) =>
  s.execute(`const q = (c) => document.querySelector(c);
    const button = [...document.querySelectorAll('button[type=submit]')][0];
    return { email: q('input[type=email]').value, password: q('input[type=password]').value,
      disabled: q('input[type=email]').disabled || q('input[type=password]').disabled,
      submit: button.textContent, submitDisabled: button.disabled,
      cancel: [...document.querySelectorAll('button')].some((b) => b.textContent === 'Cancel'),
      error: !!q('[data-testid=auth-error]'), focus: document.activeElement?.type ?? '' };`);

async function untilClosed(s, backend, n) {
  const end = Date.now() + 60000;
  while (Date.now() < end && !(backend.held[n - 1]?.closed)) await sleep(50);
  assert.ok(backend.held[n - 1]?.closed, `request ${n} is still open: the core did not stop it`);
}

describe('a sign-in that waits on a silent backend', () => {
  let backend, app, s;
  before(async () => {
    backend = await holdingBackend();
    app = await launch({ env: { VORN_API_BASE: backend.base } });
    s = app.session;
  });
  after(async () => {
    await app?.stop();
    await backend?.stop();
  });

  test('Cancel and Escape give it up, leaving the form as it was; the late answer signs nobody in', async () => {
    await s.waitFor(`return !!document.querySelector('input[type=email]')`);
    await s.typeText('input[type=email]', 'ana@example.org');
    await s.typeText('input[type=password]', 'correct horse');
    await s.pressKeys('Enter');
    await s.waitFor(`return document.body.textContent.includes('Signing in…')`, { what: 'the busy form' });
    assert.equal(backend.held.length, 1);
    const waiting = await formState(s);
    assert.deepEqual([waiting.disabled, waiting.submitDisabled, waiting.cancel], [true, true, true], JSON.stringify(waiting));
    await shot(s, 'signin-waiting');

    await s.clickButton('Cancel');
    const cancelled = await formState(s);
    assert.deepEqual(cancelled, {
      email: 'ana@example.org', password: 'correct horse', disabled: false, submit: 'Sign in', submitDisabled: false,
      cancel: false, error: false, focus: 'email',
    });
    await untilClosed(s, backend, 1);
    await shot(s, 'signin-cancelled');

    // Again, given up with Escape this time.
    await s.pressKeys('Enter');
    await s.waitFor(`return document.body.textContent.includes('Signing in…')`, { what: 'the busy form again' });
    await s.pressKeys('Escape');
    const escaped = await formState(s);
    assert.equal(escaped.submit, 'Sign in');
    assert.equal(escaped.disabled || escaped.error || escaped.cancel, false, JSON.stringify(escaped));
    await untilClosed(s, backend, 2);

    // The backend answers at last: still nobody signed in, and no session file.
    backend.answerAll();
    await sleep(1500);
    assert.ok(await s.execute(`return !!document.querySelector('input[type=password]')`), 'left the sign-in screen');
    const file = join(app.env.XDG_DATA_HOME, 'com.vornstudio.desktop', 'session.json');
    assert.equal(existsSync(file), false, 'a session was stored');
    assert.equal((await s.call('invoke', 'user_current')).value, null);

    // A sign-in that is answered goes through as ever.
    await s.click('button[type=submit]');
    await s.waitFor(`return !document.querySelector('input[type=password]') && document.body.textContent.includes('Settings')`, { what: 'Home' });
    assert.ok(existsSync(file));
  });

  test('the sender address in Settings stays on one line at the smallest window', async () => {
    await s.cmd('POST', '/window/rect', { width: 1100, height: 700 });
    await s.clickButton('Settings');
    await s.waitFor(`return !!document.querySelector('[data-testid=sender-address]')`, { what: 'the Security card' });
    const a = await s.execute(`const e = document.querySelector('[data-testid=sender-address]');
      const r = e.getBoundingClientRect();
      return { text: e.textContent, title: e.title, rects: e.getClientRects().length, h: r.height,
        line: parseFloat(getComputedStyle(e).lineHeight) || 0, cut: e.scrollWidth > e.clientWidth,
        inside: r.right <= e.closest('[data-testid=sender-address]').parentElement.getBoundingClientRect().right + 0.5 };`);
    assert.equal(a.text, a.title);
    assert.ok(a.text.startsWith('no-reply@'), a.text);
    assert.equal(a.rects, 1, JSON.stringify(a));
    assert.equal(a.cut, false, JSON.stringify(a));
    assert.ok(a.inside, JSON.stringify(a));
    assert.ok(a.h < 20, JSON.stringify(a));
    await s.run(`document.querySelector('[data-testid=sender-address]').scrollIntoView({ block: 'center' });`);
    await shot(s, 'settings-1100x700');
  });
});
