// The real program in a real window: the page, the channel, the menu, the app origin and local
// media, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { binary, ffmpeg, launch } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';

describe('the page in the main window', () => {
  let app;
  let s;
  before(async () => {
    app = await launch();
    s = app.session;
  });
  after(async () => {
    await app?.stop();
  });

  test('loads from the app origin; the About items reach it and it shows the version from the core', async () => {
    assert.equal(await s.url(), 'vorn://app/index.html');
    assert.equal(await s.execute('return document.title'), 'Vorn Studio');
    const abouts = `return window.vornDebug.lastEvents.filter(e => e.event === 'show-about-dialog').map(e => e.payload)`;
    const before = (await s.execute(abouts)).length;
    for (const id of ['about', 'about_help']) {
      assert.deepEqual(await s.call('shell', 'debug_menu', { id }), { ok: true, value: null });
    }
    await s.waitFor(`${abouts.replace('return ', 'return (')}).length === ${before + 2}`);
    assert.deepEqual((await s.execute(abouts)).slice(before), [null, null]);
    // The About dialog asks platform_app_version through the real channel and shows the answer.
    await s.waitFor(`return document.querySelector('[role=dialog]')?.textContent.includes('0.1.0')`, {
      what: 'the About dialog with the version',
    });
    await s.execute(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
  });

  test('the window opens at 1440 x 900 and cannot be made smaller than 1100 x 700', async () => {
    const rect = await s.cmd('GET', '/window/rect');
    assert.equal(rect.width, 1440);
    // The page gets the configured size; the menu bar sits above it.
    assert.deepEqual(await s.execute('return [innerWidth, innerHeight]'), [1440, 900]);
    const small = await s.cmd('POST', '/window/rect', { width: 600, height: 400 });
    assert.ok(small.width >= 1100 && small.height >= 700, JSON.stringify(small));
    assert.deepEqual(await s.execute('return [innerWidth, innerHeight]'), [1100, 700]);
    const large = await s.cmd('POST', '/window/rect', { width: 1500, height: 960 });
    assert.ok(large.width >= 1500 && large.height >= 960, JSON.stringify(large));
    await s.cmd('POST', '/window/rect', { width: 1440, height: rect.height });
  });

  test('Undo and Redo reach the page as menu events, not keystrokes; Select All acts on the web view', async () => {
    // With no text field focused no key is made up: the page gets the events alone.
    await s.execute(`document.activeElement?.blur(); window.__keys = []; window.addEventListener('keydown', (e) => window.__keys.push(e.key));`);
    for (const id of ['undo', 'redo']) assert.deepEqual(await s.call('shell', 'debug_menu', { id }), { ok: true, value: null });
    const menu = `window.vornDebug.lastEvents.filter(e => e.event.startsWith('menu:')).map(e => [e.event, e.payload])`;
    await s.waitFor(`return ${menu}.length >= 2`);
    assert.deepEqual((await s.execute(`return ${menu}`)).slice(-2), [['menu:undo', null], ['menu:redo', null]]);
    assert.deepEqual(await s.execute(`return window.__keys`), []);
    await s.execute(`const t = document.createElement('textarea'); t.id = 'sa'; t.value = 'some caption text';
      document.body.appendChild(t); t.focus(); t.setSelectionRange(2, 2);`);
    await s.call('shell', 'debug_menu', { id: 'select_all' });
    await s.waitFor(`const t = document.getElementById('sa'); return t.selectionStart === 0 && t.selectionEnd === t.value.length`);
    await s.execute(`document.getElementById('sa').remove()`);
  });

  test('calls are answered with results and exact error texts', async () => {
    assert.deepEqual(await s.call('invoke', 'platform_app_version', { app: 1 }), { ok: true, value: '0.1.0' });
    for (const name of ['nope', 'Platform_app_version', 'platform_app_version ']) {
      assert.deepEqual(await s.call('invoke', name), { ok: false, error: `Command ${name} not found` });
    }
    // The page gets the shell operations it uses and nothing that changes or makes windows.
    for (const name of ['nope', 'window_set_size', 'window_close', 'window_create', 'debug']) {
      assert.deepEqual(await s.call('shell', name), { ok: false, error: `Shell operation ${name} not found` });
    }
    const file = await s.call('shell', 'open_url', { url: 'file:///etc/passwd' });
    assert.equal(file.ok, false);
    assert.match(file.error, /only http, https, mailto and tel/);
    const relative = await s.call('shell', 'local_file_url', { path: 'pic.png' });
    assert.equal(relative.ok, false);
    const badFilters = await s.call('shell', 'dialog_open', { filters: 'images' });
    assert.deepEqual(badFilters, { ok: false, error: 'dialog_open: `filters` must be a list of {name, extensions}' });
  });

  test('malformed page messages are dropped and the channel keeps working', async () => {
    await s.execute(`
      const h = window.webkit.messageHandlers.vorn;
      h.postMessage('not json'); h.postMessage('{"name":"platform_app_version","kind":"invoke"}');
      h.postMessage('{"id":-1,"name":"x","kind":"invoke"}'); h.postMessage(42); h.postMessage('[1,2]');
      for (const depth of [510, 400000])
        h.postMessage('{"id":900,"name":"platform_app_version","kind":"invoke","args":{"x":' +
          '['.repeat(depth) + ']'.repeat(depth) + '}}');`);
    // Answers come back in the order the calls were made.
    const order = await s.run(`
      const seen = [];
      await Promise.all([1, 2, 3, 4, 5].map((i) =>
        window.vornDebug.invoke(i % 2 ? 'platform_app_version' : 'nope').then(() => seen.push(i), () => seen.push(i))));
      return seen;`);
    assert.equal(order.length, 5);
    assert.match(app.stderr(), /dropped a page message/);
    // Only the message past the nesting bound is dropped, with one line.
    assert.equal(app.stderr().match(/dropped a page message that nests deeper than 512 levels/g)?.length, 1);
  });

  test('the web view stays on the app origin and opens no windows', async () => {
    await s.execute(`window.open('https://example.invalid/'); location.href = 'https://example.invalid/';`);
    await sleep(500);
    assert.equal(await s.url(), 'vorn://app/index.html');
    assert.equal((await s.windowHandles()).length, 1);
    assert.deepEqual(await s.call('invoke', 'platform_app_version'), { ok: true, value: '0.1.0' });
    assert.match(app.stderr(), /refused navigation to https:\/\/example\.invalid\//);
  });

  test('links for a new window, the web site and open_url go to the system browser', async () => {
    await s.execute(`
      const add = (id, href, target) => { const a = document.createElement('a'); a.id = id; a.href = href;
        if (target) a.target = target; a.textContent = id;
        a.style.cssText = 'position:fixed;left:20px;top:' + (20 + 30 * document.querySelectorAll('a[id^=l]').length) + 'px;z-index:99999;color:#fff;font-size:18px';
        document.body.appendChild(a); };
      add('l1', 'https://example.invalid/blank', '_blank');
      add('l2', 'https://example.invalid/plain');
      add('l3', 'ftp://example.invalid/other', '_blank');`);
    for (const id of ['#l1', '#l2', '#l3']) await s.click(id);
    assert.deepEqual(await s.call('shell', 'open_url', { url: 'mailto:hello@example.invalid' }), { ok: true, value: null });
    assert.deepEqual(await s.call('shell', 'debug_menu', { id: 'website' }), { ok: true, value: null });
    for (let i = 0; i < 50 && app.openedUrls().length < 3; i++) await sleep(100);
    await sleep(300);
    assert.deepEqual(app.openedUrls().sort(), [
      'https://example.invalid/blank',
      'https://vornstudio.com',
      'mailto:hello@example.invalid',
    ]);
    assert.equal(await s.url(), 'vorn://app/index.html');
    assert.equal((await s.windowHandles()).length, 1);
    await s.execute(`document.querySelectorAll('a[id^=l]').forEach((a) => a.remove());`);
  });

  test('files dragged in from outside reach the page as file-drop events and never replace it',
    { skip: realInput },
    async () => {
      const dir = join(app.home, 'drop me');
      mkdirSync(dir, { recursive: true });
      const files = [join(dir, 'a 1.jpg'), join(dir, 'b#2.mp4')];
      for (const f of files) writeFileSync(f, 'x');
      const drops = `return window.vornDebug.lastEvents.filter(e => e.event === 'file-drop').map(e => e.payload)`;
      const sequence = async (mode) => {
        const before = (await s.execute(drops)).length;
        await promisify(execFile)(inputTool, [mode, '700', '450', ...files], { env: { ...process.env } });
        await sleep(300);
        const seen = (await s.execute(drops)).slice(before);
        return { seen, types: seen.map((p) => p.type).filter((t, i, a) => t !== 'over' || a[i - 1] !== 'over') };
      };

      const dropped = await sequence('drop');
      assert.deepEqual(dropped.types, ['enter', 'over', 'drop'], JSON.stringify(dropped.seen));
      assert.deepEqual(dropped.seen[0].paths, files);
      assert.deepEqual(dropped.seen.at(-1).paths, files);

      const left = await sequence('leave');
      assert.deepEqual(left.types, ['enter', 'over', 'leave'], JSON.stringify(left.seen));
      assert.equal(await s.url(), 'vorn://app/index.html');
    });

  test('native dialogs answer a path, a list of paths, or null when cancelled', { skip: realInput }, async () => {
    const dir = join(app.home, 'dialog files');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'pic.jpg'), 'x');
    const type = (title, ...keys) => promisify(execFile)(inputTool, ['keys', title, ...keys]);
    const dialog = async (op, args, ...keys) => {
      const [answer] = await Promise.all([s.call('shell', op, args), type(args.title, ...keys)]);
      return answer;
    };
    assert.deepEqual(
      await dialog('dialog_save', { title: 'Save test', defaultPath: join(dir, 'out.mp4'),
        filters: [{ name: 'Video', extensions: ['mp4'] }] }, 'Return-until-closed'),
      { ok: true, value: join(dir, 'out.mp4') });
    assert.deepEqual(
      await dialog('dialog_open', { title: 'Open several', multiple: true,
        filters: [{ name: 'Pictures', extensions: ['jpg', 'png'] }] }, 'ctrl+l', 'sleep:300', `text:${join(dir, 'pic.jpg')}`, 'sleep:500', 'Return-until-closed'),
      { ok: true, value: [join(dir, 'pic.jpg')] });
    assert.deepEqual(
      await dialog('dialog_open', { title: 'Open one' }, 'ctrl+l', 'sleep:300', `text:${join(dir, 'pic.jpg')}`, 'sleep:500', 'Return-until-closed'),
      { ok: true, value: join(dir, 'pic.jpg') });
    assert.deepEqual(await dialog('dialog_open', { title: 'Open cancelled' }, 'Escape'), { ok: true, value: null });
  });

  test('the app origin answers the page files with their types and the entry page elsewhere', async () => {
    const r = await s.run(`
      const get = async (p) => { const r = await fetch(p); const b = new Uint8Array(await r.arrayBuffer());
        return { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
                 size: b.length, head: new TextDecoder().decode(b.slice(0, 200)), sum: b.reduce((a, x) => (a * 31 + x) >>> 0, 7) }; };
      const script = document.querySelector('script[type=module]').getAttribute('src');
      const style = document.querySelector('link[rel=stylesheet]').getAttribute('href');
      const out = {};
      for (const p of ['/', '/index.html', '/editor', '/nope/deeper.js', script, style, '/favicon.png',
                       '/vorn-studio-logo.png', '/vorn-studio-logo-2026.png']) out[p] = await get(p);
      out.script = script; out.style = style;
      return out;`);
    for (const p of ['/', '/index.html', '/editor', '/nope/deeper.js']) {
      assert.equal(r[p].type, 'text/html', p);
      assert.match(r[p].head, /<!doctype html>/i, p);
      assert.equal(r[p].sum, r['/index.html'].sum, p);
    }
    assert.equal(r[r.script].type, 'text/javascript');
    assert.equal(r[r.style].type, 'text/css');
    for (const p of ['/favicon.png', '/vorn-studio-logo.png', '/vorn-studio-logo-2026.png'])
      assert.equal(r[p].type, 'image/png', p);
    assert.equal(r['/vorn-studio-logo.png'].sum, r['/vorn-studio-logo-2026.png'].sum);
    assert.equal(r['/vorn-studio-logo.png'].size, r['/vorn-studio-logo-2026.png'].size);
    // One content policy on every answer of the app origin.
    const paths = Object.keys(r).filter((k) => k.startsWith('/'));
    for (const p of paths) assert.equal(r[p].csp, r['/'].csp, p);
    assert.match(r['/'].csp, /^default-src 'none'; script-src 'self';/);
  });

  describe('local media', () => {
    let dir;
    before(async () => {
      dir = join(app.home, 'media dir', 'Ünïcode & co');
      mkdirSync(dir, { recursive: true });
      await ffmpeg('-f', 'lavfi', '-i', 'color=c=red:s=64x48', '-frames:v', '1', join(dir, 'pic 1.png'));
      await ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25', '-t', '3', '-c:v', 'libx264',
        '-pix_fmt', 'yuv420p', '-g', '25', '-movflags', '+faststart', join(dir, 'clip #1.mp4'));
    });

    const urlOf = async (path) => {
      const r = await s.call('shell', 'local_file_url', { path });
      assert.equal(r.ok, true, r.error);
      return r.value;
    };

    test('a picture loads in an image element', async () => {
      const url = await urlOf(join(dir, 'pic 1.png'));
      assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\//);
      const size = await s.run(`
        const img = new Image();
        await new Promise((ok, fail) => { img.onload = ok; img.onerror = () => fail(new Error('image error')); img.src = args[0]; });
        return [img.naturalWidth, img.naturalHeight];`, [url]);
      assert.deepEqual(size, [64, 48]);
    });

    test('a video loads and seeks', async () => {
      const url = await urlOf(join(dir, 'clip #1.mp4'));
      const r = await s.run(`
        const v = document.createElement('video');
        v.muted = true; v.preload = 'auto'; document.body.appendChild(v);
        const once = (name) => new Promise((ok, fail) => {
          v.addEventListener(name, ok, { once: true });
          v.addEventListener('error', () => fail(new Error('video error ' + (v.error && v.error.code))), { once: true });
        });
        const meta = once('loadedmetadata'); v.src = args[0]; await meta;
        const seeked = once('seeked'); v.currentTime = 1.5; await seeked;
        const out = { duration: v.duration, at: v.currentTime, w: v.videoWidth };
        v.remove();
        return out;`, [url]);
      assert.ok(Math.abs(r.duration - 3) < 0.2, `duration ${r.duration}`);
      assert.ok(Math.abs(r.at - 1.5) < 0.1, `currentTime ${r.at}`);
      assert.equal(r.w, 160);
    });

    test('the media server answers only its own token, GET and HEAD, with byte ranges', async () => {
      const path = join(dir, 'pic 1.png');
      const url = await urlOf(path);
      const bytes = readFileSync(path);
      const full = await fetch(url);
      assert.equal(full.status, 200);
      assert.equal(full.headers.get('content-type'), 'image/png');
      assert.deepEqual(Buffer.from(await full.arrayBuffer()), bytes);

      const part = await fetch(url, { headers: { range: 'bytes=1-4' } });
      assert.equal(part.status, 206);
      assert.equal(part.headers.get('content-range'), `bytes 1-4/${bytes.length}`);
      assert.deepEqual(Buffer.from(await part.arrayBuffer()), bytes.subarray(1, 5));
      const tail = await fetch(url, { headers: { range: 'bytes=-3' } });
      assert.deepEqual(Buffer.from(await tail.arrayBuffer()), bytes.subarray(bytes.length - 3));
      assert.equal((await fetch(url, { headers: { range: `bytes=${bytes.length}-` } })).status, 416);

      const head = await fetch(url, { method: 'HEAD' });
      assert.equal(head.status, 200);
      assert.equal(head.headers.get('content-length'), String(bytes.length));

      const u = new URL(url);
      const token = u.pathname.split('/')[1];
      const other = (p) => `${u.origin}${p}`;
      assert.equal((await fetch(url, { method: 'POST', body: 'x' })).status, 405);
      assert.equal((await fetch(other(u.pathname.replace(token, 'f'.repeat(32))))).status, 403);
      assert.equal((await fetch(other(u.pathname.slice(token.length + 1)))).status, 403);
      assert.equal((await fetch(other(`/${token}${encodeURI(join(dir, 'missing.png'))}`))).status, 404);
      assert.equal((await fetch(other(`/${token}${encodeURI(dir)}`))).status, 404);
      // An escaped NUL never reaches the file system (libsoup may refuse it before we do).
      assert.ok([400, 404].includes((await fetch(other(`/${token}/etc/x%00y`))).status));
    });
  });
});
