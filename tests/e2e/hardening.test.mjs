// The real program against hostile local input: files swapped for FIFOs, crafted range headers
// and names, a connection flood on the media server, frames posting to the channel, and markup
// injected into the page under its content policy.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ffmpeg, launch } from './support.mjs';

// A raw GET with headers exactly as given (fetch would not send a Host of our choosing).
function get(url, headers = {}, timeout = 20000) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request({ host: u.hostname, port: u.port, path: u.pathname, headers, timeout }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error(`no answer from ${u.pathname} in ${timeout} ms`)));
    req.on('error', reject);
    req.end();
  });
}

// The window answers a call through the channel (page -> main thread -> core -> page) in time.
async function answersPromptly(s, boundMs = 3000) {
  const t0 = Date.now();
  const r = await s.call('invoke', 'platform_app_version');
  const took = Date.now() - t0;
  assert.deepEqual(r, { ok: true, value: '0.1.0' });
  assert.ok(took < boundMs, `the window took ${took} ms to answer`);
}

async function newProject(s) {
  const p = await s.call('invoke', 'project_new', { name: 'Ana & Ben', eventType: 'wedding', eventDate: '2026-06-01', principals: ['Ana', 'Ben'] });
  assert.equal(p.ok, true, p.error);
  return p.value;
}

describe('the media server under hostile input', () => {
  let app;
  let s;
  let dir;
  const urlOf = async (path) => {
    const r = await s.call('shell', 'local_file_url', { path });
    assert.equal(r.ok, true, r.error);
    return r.value;
  };
  before(async () => {
    app = await launch();
    s = app.session;
    dir = join(app.home, 'media');
    mkdirSync(join(dir, '%2e%2e'), { recursive: true });
    for (const [name, text] of [
      ['a%41b.txt', 'percent-41'], ['aAb.txt', 'plain-A'], ['100%25.txt', 'percent-25'], ['100%.txt', 'percent'],
      ['x.txt', 'outer x'], ['%2e%2e/x.txt', 'inner x'],
    ])
      writeFileSync(join(dir, name), text);
  });
  after(async () => {
    await app?.stop();
  });

  test('names holding escapes are served as exactly the file handed out', async () => {
    for (const [name, text] of [['a%41b.txt', 'percent-41'], ['aAb.txt', 'plain-A'], ['100%25.txt', 'percent-25'],
      ['100%.txt', 'percent'], ['%2e%2e/x.txt', 'inner x']]) {
      const r = await get(await urlOf(join(dir, name)));
      assert.equal(r.status, 200, name);
      assert.equal(r.body.toString(), text, name);
    }
    // Escapes that would climb folders or name another file only name what was never handed out.
    const u = new URL(await urlOf(join(dir, 'x.txt')));
    const token = u.pathname.split('/')[1];
    const raw = (p) => get(`${u.origin}/${token}${p}`);
    assert.equal((await raw(`${encodeURI(dir)}/%252e%252e/%252e%252e/x.txt`)).status, 404);
    assert.equal((await raw(`${encodeURI(dir)}/%2e%2e/x.txt`)).status, 404);
    assert.equal((await raw(`${encodeURI(dir)}/aAb.txt.nope`)).status, 404);
  });

  test('only handed-out files outside the data folder, only for Host 127.0.0.1:PORT', async () => {
    const data = join(app.env.XDG_DATA_HOME, 'com.vornstudio.desktop');
    writeFileSync(join(data, 'session.json'), '{"secret": true}');
    const inside = await urlOf(join(data, 'session.json'));
    assert.equal((await get(inside)).status, 404);
    // Nor through a link that leads there.
    symlinkSync(join(data, 'session.json'), join(dir, 'innocent.jpg'));
    assert.equal((await get(await urlOf(join(dir, 'innocent.jpg')))).status, 404);
    // A file that was never handed out, even one that exists.
    writeFileSync(join(dir, 'unasked.txt'), 'x');
    const asked = await urlOf(join(dir, 'x.txt'));
    assert.equal((await get(asked.replace('x.txt', 'unasked.txt'))).status, 404);

    const port = new URL(asked).port;
    assert.equal((await get(asked)).status, 200);
    for (const host of [`localhost:${port}`, `rebound.example:${port}`, '127.0.0.1'])
      assert.equal((await get(asked, { host })).status, 403, host);
  });

  test('a file swapped for a FIFO answers 404 and the window keeps answering', async () => {
    const path = join(dir, 'clip.mp4');
    writeFileSync(path, 'not yet a FIFO');
    const url = await urlOf(path);
    execFileSync('mkfifo', [join(dir, 'fifo')]);
    renameSync(join(dir, 'fifo'), path);
    const answer = get(url);
    await answersPromptly(s);
    assert.equal((await answer).status, 404);
    await answersPromptly(s);
  });

  test('crafted ranges get the whole file or the one range asked for; libsoup never sees them', async () => {
    const path = join(dir, 'pic.png');
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=red:s=64x48', '-frames:v', '1', path);
    const bytes = readFileSync(path);
    const url = await urlOf(path);
    const many = Array.from({ length: 4000 }, (_, i) => `${i * 2}-${i * 2}`).join(',');
    const big = get(url, { range: `bytes=${many}` });
    await answersPromptly(s);
    const r = await big;
    assert.equal(r.status, 200);
    assert.deepEqual(r.body, bytes);
    assert.equal(r.headers['content-range'], undefined);

    for (const range of ['bytes=18446744073709551615-', 'bytes=0-18446744073709551616', 'bytes=0-1,4-5', 'bytes=x']) {
      const w = await get(url, { range });
      assert.equal(w.status, 200, range);
      assert.equal(w.headers['content-length'], String(bytes.length), range);
      assert.equal(w.headers['content-range'], undefined, range);
      assert.deepEqual(w.body, bytes, range);
    }
    const one = await get(url, { range: 'bytes=3-9' });
    assert.equal(one.status, 206);
    assert.equal(one.headers['content-range'], `bytes 3-9/${bytes.length}`);
    assert.equal(one.headers['content-length'], '7');
    assert.deepEqual(one.body, bytes.subarray(3, 10));
    assert.doesNotMatch(app.stderr(), /CRITICAL|assertion/);
  });

  test('a larger file streams whole and in range', async () => {
    const path = join(dir, 'big.bin');
    const big = Buffer.alloc(3 * 1024 * 1024 + 17);
    for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 12)) & 255;
    writeFileSync(path, big);
    const url = await urlOf(path);
    const whole = await get(url);
    assert.equal(whole.status, 200);
    assert.ok(whole.body.equals(big));
    const part = await get(url, { range: 'bytes=1000000-2500000' });
    assert.equal(part.status, 206);
    assert.ok(part.body.equals(big.subarray(1000000, 2500001)));
  });

  test('media addresses never reach standard error', async () => {
    const url = await urlOf(join(dir, 'x.txt'));
    const token = new URL(url).pathname.split('/')[1];
    await s.execute(`location.href = arguments[0];`, [url]);
    await sleep(500);
    assert.equal(await s.url(), 'vorn://app/index.html');
    assert.match(app.stderr(), /refused navigation to http:\/\/127\.0\.0\.1:\d+\/…/);
    assert.ok(!app.stderr().includes(token), 'the token is on standard error');
    const opened = await s.call('shell', 'open_url', { url });
    assert.equal(opened.ok, false);
  });

  test('a FIFO given as a project path is refused and later saves still land', async () => {
    const fifo = join(app.home, 'project.vorn');
    execFileSync('mkfifo', [fifo]);
    const load = await s.call('invoke', 'project_load', { path: fifo });
    assert.deepEqual(load, { ok: false, error: `“project” in “${app.home}” is not a project file (io: not a regular file)` });
    const path = join(app.home, 'saved.vorn');
    const saved = await s.call('invoke', 'project_save', { path, project: await newProject(s) });
    assert.equal(saved.ok, true, saved.error);
    assert.ok(existsSync(path));
    assert.equal((await s.call('invoke', 'recent_projects')).ok, true);
  });
});

describe('a connection flood with few open files', () => {
  let app;
  let s;
  before(async () => {
    // A low limit that start-up cannot raise (soft = hard), so only the connection cap protects.
    app = await launch({ prefix: ['prlimit', '--nofile=320:320', '--'] });
    s = app.session;
  });
  after(async () => {
    await app?.stop();
  });

  test('bare connections are capped; saves succeed meanwhile; the server accepts afterwards', async () => {
    const pic = join(app.home, 'pic.txt');
    writeFileSync(pic, 'still served');
    const url = (await s.call('shell', 'local_file_url', { path: pic })).value;
    const { port } = new URL(url);
    const flood = [];
    await Promise.all(Array.from({ length: 600 }, () => new Promise((resolve) => {
      const c = connect({ host: '127.0.0.1', port: Number(port) }, resolve);
      c.on('error', resolve);
      flood.push(c);
    })));
    await sleep(500);
    const fds = readdirSync(`/proc/${app.pid()}/fd`).length;
    assert.ok(fds < 300, `${fds} open files`);

    const path = join(app.home, 'flooded.vorn');
    const saved = await s.call('invoke', 'project_save', { path, project: await newProject(s) });
    assert.equal(saved.ok, true, saved.error);
    assert.ok(existsSync(path));
    for (const c of flood) c.destroy();
    const r = await get(url, {}, 30000);
    assert.equal(r.status, 200);
    assert.equal(r.body.toString(), 'still served');
  });

  test('a connection that never completes its header is closed', async () => {
    const pic = join(app.home, 'pic.txt');
    const { port } = new URL((await s.call('shell', 'local_file_url', { path: pic })).value);
    // The server closes it after its wait; this side gives up only as a hang guard.
    let byUs = false;
    const closedAfter = await new Promise((resolve) => {
      const t0 = Date.now();
      const c = connect({ host: '127.0.0.1', port: Number(port) }, () => c.write('GET / HTTP/1.1\r\nHost: 127'));
      c.on('close', () => resolve(Date.now() - t0));
      c.on('error', () => {});
      c.setTimeout(120000, () => {
        byUs = true;
        c.destroy();
      });
    });
    assert.ok(!byUs && closedAfter >= 8000, `closed after ${closedAfter} ms${byUs ? ' by the test' : ''}`);
  });
});

describe('frames and injected markup', () => {
  let app;
  let s;
  before(async () => {
    app = await launch();
    s = app.session;
  });
  after(async () => {
    await app?.stop();
  });

  test('a frame cannot call the channel, whatever its origin, and the top frame still can', async () => {
    const project = await newProject(s);
    const target = join(app.home, 'from-frame.vorn');
    const message = JSON.stringify({ id: 9001, kind: 'invoke', name: 'project_save', args: { path: target, project } });
    await s.execute(`
      const f = document.createElement('iframe');
      f.id = 'box'; f.setAttribute('sandbox', 'allow-scripts');
      f.srcdoc = '<script>window.webkit.messageHandlers.vorn.postMessage(' + JSON.stringify(arguments[0]) + ')<\\/script>';
      document.body.appendChild(f);
      const g = document.createElement('iframe'); g.id = 'plain'; document.body.appendChild(g);
      const h = document.createElement('iframe'); h.id = 'app'; h.src = '/index.html'; document.body.appendChild(h);`, [message]);
    await sleep(800);
    // From inside each frame, as a script there would.
    for (const id of ['box', 'plain', 'app']) {
      const el = await s.cmd('POST', '/element', { using: 'css selector', value: `#${id}` });
      await s.cmd('POST', '/frame', { id: el });
      try {
        await s.execute(`const h = window.webkit && window.webkit.messageHandlers.vorn; if (h) h.postMessage(arguments[0]);`, [message]);
      } catch {
        /* a frame whose load was refused may have no document to run in */
      }
      await s.cmd('POST', '/frame', { id: null });
    }
    // The handler's own postMessage, without the top frame's key.
    await s.execute(`const h = window.webkit.messageHandlers.vorn;
      Object.getPrototypeOf(h).postMessage.call(h, arguments[0]);`, [message]);
    await sleep(1500);
    assert.equal(existsSync(target), false, 'a frame saved a project');
    assert.match(app.stderr(), /refused a page message that is not from the app's top frame/);
    await s.execute(`for (const id of ['box', 'plain', 'app']) document.getElementById(id).remove();`);
    await answersPromptly(s);
    assert.equal(await s.url(), 'vorn://app/index.html');
  });

  test('injected inline scripts, handlers and eval do not run; the page, its fonts and media still work', async () => {
    const r = await s.run(`
      const seen = [];
      document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective.split(' ')[0]));
      window.__ran = [];
      const sc = document.createElement('script'); sc.textContent = 'window.__ran.push("script")'; document.body.appendChild(sc);
      document.body.insertAdjacentHTML('beforeend', '<img id="inj" src="/nope.png" onerror="window.__ran.push(\\'handler\\')">');
      try { setTimeout('window.__ran.push("timer")', 0); } catch (e) {}
      try { new Function('window.__ran.push("function")')(); } catch (e) {}
      let fetched = 'no';
      try { await fetch('http://127.0.0.1:9/'); fetched = 'yes'; } catch (e) {}
      const frame = document.createElement('object'); frame.data = '/favicon.png'; document.body.appendChild(frame);
      await new Promise((ok) => setTimeout(ok, 700));
      document.getElementById('inj').remove(); frame.remove();
      const faces = await document.fonts.load('600 16px Inter');
      const italic = await document.fonts.load('italic 700 16px "Playfair Display"');
      return { ran: window.__ran, seen: [...new Set(seen)].sort(), fetched, faces: faces.length, italic: italic.length,
               csp: (await fetch('/')).headers.get('content-security-policy') };`);
    assert.deepEqual(r.ran, []);
    assert.equal(r.fetched, 'no');
    for (const d of ['script-src', 'connect-src']) assert.ok(r.seen.includes(d), `${d} in ${r.seen}`);
    assert.ok(r.faces >= 1 && r.italic >= 1, JSON.stringify(r));
    assert.match(r.csp, /^default-src 'none'; script-src 'self'; style-src 'self'/);
    assert.ok(r.csp.includes('frame-src \'none\'') && r.csp.includes('object-src \'none\''));

    // The page keeps its styles and pictures from the app origin and media from the media server.
    const dir = join(app.home, 'pics');
    mkdirSync(dir);
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=blue:s=32x24', '-frames:v', '1', join(dir, 'p.png'));
    const url = (await s.call('shell', 'local_file_url', { path: join(dir, 'p.png') })).value;
    const page = await s.run(`
      const load = (src) => new Promise((ok, fail) => { const i = new Image(); i.onload = () => ok([i.naturalWidth, i.naturalHeight]);
        i.onerror = () => fail(new Error('no picture ' + src)); i.src = src; });
      return { media: await load(args[0]), logo: await load('/vorn-studio-logo.png'),
               bg: getComputedStyle(document.body).backgroundColor,
               sheets: document.styleSheets.length, root: !!document.querySelector('.app-root') };`, [url]);
    assert.deepEqual(page.media, [32, 24]);
    assert.ok(page.logo[0] > 0);
    assert.equal(page.bg, 'rgb(10, 10, 12)');
    assert.ok(page.sheets >= 1 && page.root);
    await answersPromptly(s);
  });
});
