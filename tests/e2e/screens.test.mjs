// The screens in the real window: sign-in, sign-up, two-factor, e-mail verification, home,
// new project, settings, About and Auto Vorn, against a loopback fake backend of each test.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startBackend, backendTool } from './backend.mjs';
import { binary, colourShares, ffmpeg, launch, pixels, root } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';
const noBackend = !existsSync(backendTool) && 'needs vorn-e2e-backend (built with the tests)';
const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-screens');
mkdirSync(shots, { recursive: true });

const typeInto = (title, ...keys) => promisify(execFile)(inputTool, ['keys', title, ...keys]);

// The text as written (innerText would give upper-cased captions).
const text = (s) => s.execute('return document.body.textContent');
const waitText = (s, t, timeout = 15000) =>
  s.waitFor(`return document.body.textContent.includes(${JSON.stringify(t)})`, { what: JSON.stringify(t), timeout });

// A screenshot saved for people to look at, with the share of the page background and of white.
async function shot(s, name) {
  // Pictures are decoded off the main thread: give a new size of the logo a moment to appear.
  await s.run(`await Promise.all([...document.images].map((i) => i.decode().catch(() => null)));`);
  await sleep(500);
  const png = await s.screenshot();
  const file = join(shots, `${name}.png`);
  writeFileSync(file, png);
  const px = pixels(file);
  // "Dark": within 40 of the page background in every channel (the brand glows included).
  return { ...colourShares(px, [0x0a, 0x0a, 0x0c], 10), dark: colourShares(px, [0x0a, 0x0a, 0x0c], 40).near, w: px.w, h: px.h,
    surface: colourShares(px, [0x11, 0x11, 0x14], 3).near };
}

// The editor open on the project of that name.
const inEditor = (s, name) =>
  s.waitFor(`const h = document.querySelector('[data-testid=editor] header'); return !!h && h.textContent.includes(${JSON.stringify(name)})`, {
    what: `the editor on ${name}`,
  });

async function signUp(s, { name = 'Ana', email = 'ana@example.org', password = 'correct horse' } = {}) {
  await s.clickButton('New here? Create an account');
  await s.typeText('input[autocomplete=name]', name);
  await s.typeText('input[type=email]', email);
  await s.typeText('input[type=password]', password);
  await s.pressKeys('Enter');
}

async function signIn(s, email, password = 'correct horse') {
  await s.typeText('input[type=email]', email);
  await s.typeText('input[type=password]', password);
  await s.pressKeys('Enter');
}

async function startApp(backend) {
  const app = await launch({ env: { VORN_API_BASE: backend.base } });
  // Earlier suites' dialogs can leave the display's input focus elsewhere; an unfocused window
  // draws no focus ring, and the keyboard journeys look for it.
  if (!realInput) await typeInto('Vorn Studio').catch(() => {});
  return app;
}

describe('first start, sign-up, e-mail verification, new project', { skip: noBackend }, () => {
  let backend, app, s;
  before(async () => {
    backend = await startBackend({});
    app = await startApp(backend);
    s = app.session;
  });
  after(async () => {
    await app?.stop();
    await backend?.stop();
  });

  test('without a session: a dark window, then sign-in, never Home; the fonts are the bundled ones', async () => {
    await s.waitFor(`return !!document.querySelector('input[type=email]')`);
    assert.ok(!(await text(s)).includes('Recent Projects'));
    const look = await shot(s, 'sign-in');
    assert.deepEqual([look.w, look.h], [1440, 900]);
    assert.ok(look.near > 0.3 && look.dark > 0.9, `background share ${look.near}, dark ${look.dark}`);
    assert.ok(look.bright < 0.02, `white share ${look.bright}`);
    await s.run(`await document.fonts.ready;`);
    const faces = await s.execute(`return [...document.fonts].filter(f => f.status === 'loaded')
      .map(f => f.family.replace(/["']/g, '') + ' ' + f.style + ' ' + f.weight)`);
    assert.ok(faces.some((f) => f.startsWith('Inter normal 400')), faces.join());
    assert.ok(faces.some((f) => f.startsWith('Playfair Display italic')), faces.join());
    const foreign = await s.execute(`return performance.getEntriesByType('resource').map(e => e.name)
      .filter(n => !n.startsWith('vorn://app/'))`);
    assert.deepEqual(foreign, []);
  });

  test('the keyboard: Tab follows the form with the gold ring; About traps focus and closes on Escape', async () => {
    await s.execute(`document.querySelector('input[type=email]').focus()`);
    await s.pressKeys('Tab');
    assert.equal(await s.execute(`return document.activeElement.type`), 'password');
    // "Sign in" is disabled while the fields are empty, so Tab goes on to the link below it.
    await s.pressKeys('Tab');
    // The ring is drawn with the next style update: give a busy machine a moment.
    const ring = await s.waitFor(`const e = document.activeElement; const c = getComputedStyle(e);
      const r = [e.textContent, c.outlineStyle, c.outlineColor]; return r[1] === 'solid' ? r : false`, { what: 'the focus ring', timeout: 3000 })
      .catch(() => s.execute(`const e = document.activeElement; const c = getComputedStyle(e); return [e.textContent, c.outlineStyle, c.outlineColor]`));
    assert.deepEqual(ring, ['New here? Create an account', 'solid', 'rgb(232, 184, 107)']);

    await s.call('shell', 'debug_menu', { id: 'about' });
    await s.waitFor(`return document.querySelector('[role=dialog]')?.textContent.includes('0.1.0')`);
    assert.ok(!(await s.execute(`return document.querySelector('[role=dialog]').textContent`)).includes('Signed in as'));
    for (let i = 0; i < 4; i++) await s.pressKeys('Tab');
    assert.ok(await s.execute(`return document.querySelector('[role=dialog]').contains(document.activeElement)`));
    await s.pressKeys('Shift+Tab', 'Shift+Tab', 'Shift+Tab');
    assert.ok(await s.execute(`return document.querySelector('[role=dialog]').contains(document.activeElement)`));
    const about = await shot(s, 'about');
    assert.ok(about.surface > 0.05, `panel share ${about.surface}`);
    await s.pressKeys('Escape');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`);
    assert.equal(await s.execute(`return document.activeElement.textContent`), 'New here? Create an account');
  });

  test('at the smallest window, switching between sign-in and sign-up puts the focus in Email', async () => {
    const rect = await s.cmd('GET', '/window/rect');
    await s.cmd('POST', '/window/rect', { width: 600, height: 400 });
    await s.waitFor(`return innerWidth === 1100 && innerHeight === 700`, { what: 'the 1100 x 700 window' });
    const focused = () => s.execute(`const e = document.activeElement; return e.type || e.tagName`);
    await s.clickButton('New here? Create an account');
    await s.waitFor(`return document.activeElement.type === 'email'`, { what: 'Email focused on sign-up' });
    await shot(s, 'sign-up-1100');
    await s.pressKeys('Tab');
    assert.equal(await focused(), 'password');
    await s.pressKeys('Shift+Tab', 'Shift+Tab');
    assert.equal(await s.execute(`return document.activeElement.autocomplete`), 'name');
    await s.clickButton('Already have an account? Sign in');
    await s.waitFor(`return document.activeElement.type === 'email'`, { what: 'Email focused on sign-in' });
    await shot(s, 'sign-in-1100');
    // Every control of the card lies inside the window.
    const outside = await s.execute(`return [...document.querySelectorAll('button, input')].filter((e) => {
      const r = e.getBoundingClientRect(); return r.bottom > innerHeight || r.right > innerWidth || r.top < 0; }).map((e) => e.textContent || e.type)`);
    assert.deepEqual(outside, []);
    await s.cmd('POST', '/window/rect', { width: rect.width, height: rect.height });
  });

  test('sign up: Home with the name, the e-mail banner and no projects', async () => {
    await signUp(s);
    await waitText(s, 'Recent Projects');
    await waitText(s, 'No projects yet. Start one');
    assert.equal(await s.execute(`return document.querySelector('[data-testid=home-user-name]').textContent`), 'Ana');
    assert.ok((await text(s)).includes('Verify your email'));
    const look = await shot(s, 'home-empty');
    assert.ok(look.dark > 0.85 && look.bright < 0.02, JSON.stringify(look));
  });

  test('at 1100 x 700 with the banner and 17 recent projects, the last card is reached and opened', async () => {
    const rect = await s.cmd('GET', '/window/rect');
    const dir = join(app.home, 'many');
    mkdirSync(dir, { recursive: true });
    const names = Array.from({ length: 17 }, (_, i) => `Event ${String(i + 1).padStart(2, '0')}`);
    for (const name of names) {
      const made = await s.call('invoke', 'project_new', { name, eventType: 'wedding', eventDate: '2026-06-01', principals: ['Ana'] });
      assert.equal((await s.call('invoke', 'project_save', { path: join(dir, `${name}.vorn`), project: made.value })).ok, true);
    }
    await s.cmd('POST', '/window/rect', { width: 600, height: 400 });
    await s.waitFor(`return innerWidth === 1100 && innerHeight === 700`, { what: 'the 1100 x 700 window' });
    await s.clickButton('Settings');
    await shot(s, 'settings-1100');
    const settingsOutside = await s.execute(`const sc = [...document.querySelectorAll('*')].find((e) => e.scrollHeight > e.clientHeight && getComputedStyle(e).overflowY === 'auto');
      if (sc) sc.scrollTop = sc.scrollHeight; return [...document.querySelectorAll('button')].filter((e) => {
      const r = e.getBoundingClientRect(); return r.bottom > innerHeight || r.right > innerWidth; }).map((e) => e.textContent)`);
    assert.deepEqual(settingsOutside, []);
    await s.clickButton('Done');
    await s.waitFor(`return document.querySelectorAll('[data-testid=recent-grid] [role=button]').length === 17`, { what: '17 cards' });
    assert.ok((await text(s)).includes('Verify your email'));
    await shot(s, 'home-1100-banner');
    // A whole row of cards can be brought into the window, and the page scrolls to the last card.
    const geometry = await s.execute(`const cards = [...document.querySelectorAll('[data-testid=recent-grid] [role=button]')];
      const first = cards[0].getBoundingClientRect(); const scroller = document.querySelector('[data-testid=home-scroll]');
      return { cardHeight: first.height, cardTop: first.top, room: innerHeight, scrolls: scroller.scrollHeight > scroller.clientHeight };`);
    assert.ok(geometry.cardHeight > 40 && geometry.cardTop + geometry.cardHeight <= geometry.room, JSON.stringify(geometry));
    assert.ok(geometry.scrolls, 'the page scrolls to the rest');
    const last = await s.find('[aria-label="Event 01"]');
    await s.execute(`document.querySelector('[aria-label="Event 01"]').scrollIntoView({ block: 'end' })`);
    const seen = await s.execute(`const r = document.querySelector('[aria-label="Event 01"]').getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { top: r.top, bottom: r.bottom, hit: !!hit && !!hit.closest('[aria-label="Event 01"]') }`);
    assert.ok(seen.bottom <= 700 && seen.top >= 0 && seen.hit, JSON.stringify(seen));
    await shot(s, 'home-1100-scrolled');
    await s.cmd('POST', `/element/${last}/click`, {});
    await inEditor(s, 'Event 01');
    await shot(s, 'editor-1100');
    await s.clickButton('Back to projects');
    await waitText(s, 'Recent Projects');
    // And by keyboard: Tab reaches the last card (the one opened is first now), which scrolls
    // into view and opens with Enter.
    await s.waitFor(`return document.querySelector('[data-testid=recent-grid] [role=button]')?.getAttribute('aria-label') === 'Event 01'`,
      { what: 'the opened project first' });
    const order = await s.execute(`return [...document.querySelectorAll('[data-testid=recent-grid] [role=button]')].map(c => c.getAttribute('aria-label'))`);
    assert.equal(order.at(-1), 'Event 02');
    await s.execute(`document.querySelector('[aria-label="Event 03"]').focus()`);
    await s.pressKeys('Tab');
    assert.equal(await s.execute(`return document.activeElement.getAttribute('aria-label')`), 'Event 02');
    const kept = await s.execute(`const r = document.activeElement.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight`);
    assert.ok(kept, 'the focused card is inside the window');
    await s.pressKeys('Enter');
    await inEditor(s, 'Event 02');
    await s.clickButton('Back to projects');
    await waitText(s, 'Recent Projects');
    await s.cmd('POST', '/window/rect', { width: 1920, height: 1200 });
    // As large as the display allows (the tests' own display is 1600 x 1000).
    await s.waitFor(`return innerWidth > 1100`, { what: 'a larger window' });
    await shot(s, 'home-1920-banner');
    await s.cmd('POST', '/window/rect', { width: rect.width, height: rect.height });
  });

  test('verify e-mail: resend counts down, the code confirms, Home without the banner', async () => {
    await s.clickButton('Verify');
    await s.clickButton('Resend code');
    await waitText(s, 'A new code is on the way.');
    await waitText(s, 'Resend in 30s');
    await s.waitFor(`return /Resend in 2\\d+s/.test(document.body.textContent)`, { what: 'the countdown' });
    await s.typeText('input[autocomplete=one-time-code]', '123456');
    await waitText(s, "Verified — you're all set.");
    await waitText(s, 'Recent Projects');
    assert.ok(!(await text(s)).includes('Verify your email'));
  });

  test('a new project saved through the real dialog opens the editor and heads the grid', { skip: realInput }, async () => {
    await s.clickButton('New Project');
    await s.typeText('input[placeholder^=Tomas]', 'Tomas + Ilse');
    await s.typeText('input[placeholder="Tomas, Ilse"]', 'Tomas, Ilse');
    // The select takes keyboard focus with the ring like every control.
    await s.execute(`document.querySelector('input[type=date]').focus()`);
    await s.pressKeys('Shift+Tab');
    const ring = await s.waitFor(`const e = document.activeElement; const r = [e.tagName, getComputedStyle(e).outlineColor];
      return r[1] === 'rgb(232, 184, 107)' ? r : false`, { what: 'the focus ring', timeout: 3000 })
      .catch(() => s.execute(`const e = document.activeElement; return [e.tagName, getComputedStyle(e).outlineColor]`));
    assert.deepEqual(ring, ['SELECT', 'rgb(232, 184, 107)']);
    const look = await shot(s, 'new-project');
    assert.ok(look.bright < 0.02, JSON.stringify(look));
    await Promise.all([s.clickButton('Create & Save'), typeInto('Save', 'sleep:300', 'Return-until-closed')]);
    const path = join(app.home, 'Tomas  Ilse.vorn');
    await inEditor(s, 'Tomas + Ilse');
    assert.ok(existsSync(path));
    assert.equal(JSON.parse(readFileSync(path, 'utf8')).name, 'Tomas + Ilse');
    await s.clickButton('Back to projects');
    await s.waitFor(`const c = document.querySelector('[data-testid=recent-grid] [role=button]');
      return c?.getAttribute('aria-label') === 'Tomas + Ilse' && c.textContent.includes(${JSON.stringify(path)})`, { what: 'the new project first in the grid' });
    await shot(s, 'home-projects');
  });
});

describe('two-factor enrolment at sign-in', { skip: noBackend }, () => {
  let backend, app, s;
  before(async () => {
    backend = await startBackend({ users: [{ email: 'zoe@example.org', display_name: 'Zoë', email_verified: true, enrol: true }], code: '424242' });
    app = await startApp(backend);
    s = app.session;
  });
  after(async () => {
    await app?.stop();
    await backend?.stop();
  });

  test('a wrong code shows the backend sentence and keeps the digits; the right one signs in with the notice once', async () => {
    await s.waitFor(`return !!document.querySelector('input[type=email]')`);
    await signIn(s, 'zoe@example.org');
    await waitText(s, 'Enable two-factor authentication');
    await s.typeText('input[autocomplete=one-time-code]', '111111');
    await waitText(s, 'That code is not right.');
    assert.equal(await s.execute(`return document.querySelector('input[autocomplete=one-time-code]').value`), '111111');
    await s.execute(`const i = document.querySelector('input[autocomplete=one-time-code]'); i.focus(); i.select();`);
    await s.pressKeys('4', '2', '4', '2', '4', '2');
    await waitText(s, 'Two-factor authentication is now active on your account.');
    assert.ok((await text(s)).includes('Recent Projects'));
    await s.waitFor(`return !document.querySelector('[data-testid=home-notice]')`, { timeout: 8000, what: 'the notice to go' });
    await s.clickButton('Settings');
    await s.clickButton('Done');
    await waitText(s, 'Recent Projects');
    await sleep(300);
    assert.equal(await s.execute(`return !!document.querySelector('[data-testid=home-notice]')`), false);
  });
});

describe('settings', { skip: noBackend }, () => {
  let backend, app, s;
  before(async () => {
    backend = await startBackend({
      users: [{ email: 'ben@example.org', display_name: 'Ben', email_verified: true }],
      code: '777777',
    });
    app = await startApp(backend);
    s = app.session;
    await s.waitFor(`return !!document.querySelector('input[type=email]')`);
    await signIn(s, 'ben@example.org');
    await waitText(s, 'Recent Projects');
  });
  after(async () => {
    await app?.stop();
    await backend?.stop();
  });

  test('from Home: connection test, 2FA by code, a policy refusal opens the alert', async () => {
    await s.clickButton('Settings');
    await waitText(s, 'Hardware encoder');
    const look = await shot(s, 'settings');
    assert.ok(look.bright < 0.02, JSON.stringify(look));
    await s.clickButton('Test connection');
    await waitText(s, `✓ Reached ${backend.base}`);

    await s.clickButton('Enable 2FA now');
    await s.typeText('input[autocomplete=one-time-code]', '777777');
    await waitText(s, 'Two-factor authentication enabled.');
    await waitText(s, 'Enabled · A 6-digit code');

    await backend.send({ route: { method: 'POST', path: '/auth/2fa/disable', status: 403, message: 'Two-factor sign-in is required by policy.' } });
    await s.clickButton('Turn off 2FA');
    await s.typeText('input[placeholder="Current password"]', 'correct horse');
    await s.pressKeys('Enter');
    await s.waitFor(`return !!document.querySelector('[role=alertdialog]')`, { what: 'the policy dialog' });
    await s.waitFor(`return document.querySelector('[role=alertdialog]').contains(document.activeElement)`, {
      what: 'focus inside the policy dialog',
    });
    await s.pressKeys('Escape');
    await s.waitFor(`return !document.querySelector('[role=alertdialog]')`);
    await s.clickButton('Done');
    await waitText(s, 'Recent Projects');
  });

  test('from the editor and back; a stopped backend fails the test in red; sign out, sign in, Home', async () => {
    const made = await s.call('invoke', 'project_new', { name: 'Ana & Ben', eventType: 'wedding', eventDate: '2026-06-01', principals: ['Ana', 'Ben'] });
    const path = join(app.home, 'ana-ben.vorn');
    assert.equal((await s.call('invoke', 'project_save', { path, project: made.value })).ok, true);
    await s.clickButton('Settings');
    await s.clickButton('Done');
    await (async () => {
      const card = await s.find('[data-testid=recent-grid] [role=button]');
      await s.cmd('POST', `/element/${card}/click`, {});
    })();
    await inEditor(s, 'Ana & Ben');
    await s.clickButton('Settings');
    await s.clickButton('Done');
    await inEditor(s, 'Ana & Ben');
    await s.clickButton('Settings');
    await s.clickButton('Sign out');
    await s.waitFor(`return !!document.querySelector('input[type=email]')`);
    await signIn(s, 'ben@example.org');
    // Two-factor is on since the test above: the code step comes first.
    await waitText(s, 'Enter it below to finish signing in.');
    await s.typeText('input[autocomplete=one-time-code]', '777777');
    await waitText(s, 'Recent Projects');
    assert.ok(!(await text(s)).includes('Hardware encoder'), 'lands on Home, not on Settings');

    await s.clickButton('Settings');
    await backend.stop();
    await s.clickButton('Test connection');
    await s.waitFor(`return [...document.querySelectorAll('[role=alert]')].some(e => e.textContent.includes('reach'))`, {
      what: 'the connection failure',
    });
    const colour = await s.execute(`return getComputedStyle([...document.querySelectorAll('[role=alert]')].find(e => e.textContent.includes('reach'))).color`);
    assert.equal(colour, 'rgb(255, 93, 93)');
  });
});

describe('home: opening projects, About and Auto Vorn', () => {
  let app, s, dir;
  before(async () => {
    app = await launch({ env: { VORN_DEV_SIM: '1' } });
    s = app.session;
    dir = join(app.home, 'projects');
    mkdirSync(dir, { recursive: true });
    await s.waitFor(`return !!document.querySelector('input[type=email]')`);
    await signIn(s, 'sim@example.org', 'anything');
    await waitText(s, 'Recent Projects');
  });
  after(async () => {
    await app?.stop();
  });

  async function saveProject(name) {
    const made = await s.call('invoke', 'project_new', { name, eventType: 'birthday', eventDate: '2026-03-03', principals: ['Mia'] });
    const path = join(dir, `${name}.vorn`);
    assert.equal((await s.call('invoke', 'project_save', { path, project: made.value })).ok, true);
    return path;
  }
  const revisit = async () => {
    await s.clickButton('Settings');
    await s.clickButton('Done');
    await waitText(s, 'Recent Projects');
  };
  const cards = () => s.execute(`return [...document.querySelectorAll('[data-testid=recent-grid] [role=button]')].map(c => c.getAttribute('aria-label'))`);

  test('a recent project opens by mouse and by keyboard', async () => {
    const one = await saveProject('One');
    await saveProject('Two');
    await revisit();
    // The heading shows before the recent list has answered.
    await s.waitFor(`return document.querySelectorAll('[data-testid=recent-grid] [role=button]').length >= 2`, { what: 'two recent cards' });
    assert.deepEqual(await cards(), ['Two', 'One']);
    const el = await s.find('[aria-label="One"]');
    await s.cmd('POST', `/element/${el}/click`, {});
    await inEditor(s, 'One');
    await s.clickButton('Back to projects');
    await waitText(s, 'Recent Projects');
    await s.waitFor(`return !!document.querySelector('[aria-label="Two"]')`, { what: 'the card "Two"' });
    await s.execute(`document.querySelector('[aria-label="Two"]').focus()`);
    await s.pressKeys('Space');
    await inEditor(s, 'Two');
    await s.clickButton('Back to projects');
    await waitText(s, 'Recent Projects');
  });

  test('a failed open shows its error above the grid: a deleted file goes, a newer file stays', async () => {
    const gone = await saveProject('Gone');
    const newer = await saveProject('Newer');
    await revisit();
    rmSync(gone);
    const doc = JSON.parse(readFileSync(newer, 'utf8'));
    writeFileSync(newer, JSON.stringify({ ...doc, schema_version: 99 }));

    await s.cmd('POST', `/element/${await s.find('[aria-label="Gone"]')}/click`, {});
    // The core's sentence names the project itself, so the card shows it alone.
    await s.waitFor(`return document.querySelector('[data-testid=home-error]')?.textContent.startsWith('“Gone” is no longer in “')`);
    assert.match(await s.execute(`return document.querySelector('[data-testid=home-error]').textContent`), /\(io: No such file or directory \(os error 2\)\)$/);
    assert.ok((await cards()).includes('Newer'), 'the grid stays');
    await s.cmd('POST', `/element/${await s.find('[aria-label="Newer"]')}/click`, {});
    await s.waitFor(`return document.querySelector('[data-testid=home-error]')?.textContent === '“Newer” was saved by a newer Vorn Studio — update Vorn Studio to open it (schema mismatch: expected <= 1, got 99)'`);
    await s.button('Remove from list');
    await revisit();
    const left = await cards();
    assert.ok(!left.includes('Gone') && left.includes('Newer'), left.join());
    assert.equal(await s.execute(`return !!document.querySelector('[data-testid=home-error]')`), false);
  });

  test('"Open Project…" through the real open dialog', { skip: realInput }, async () => {
    const path = await saveProject('Dialog');
    await Promise.all([
      s.clickButton('Open Project…'),
      typeInto('Open', 'ctrl+l', 'sleep:300', `text:${path}`, 'sleep:500', 'Return-until-closed'),
    ]);
    await inEditor(s, 'Dialog');
    await s.clickButton('Back to projects');
    await waitText(s, 'Recent Projects');
  });

  test('About over Home shows the account; Escape closes it', async () => {
    await s.call('shell', 'debug_menu', { id: 'about' });
    await s.waitFor(`return document.querySelector('[role=dialog]')?.textContent.includes('Signed in assim@example.org')`);
    await s.pressKeys('Escape');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`);
  });

  test('Auto Vorn: cancelling leaves no notice; the missing builder shows its text for about 5 s', { skip: realInput }, async () => {
    const clip = join(app.home, 'clip.mp4');
    await ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10:duration=1', '-pix_fmt', 'yuv420p', clip);
    await Promise.all([s.clickButton('✨ Auto Vorn'), typeInto('Pick raw media for Auto Vorn', 'sleep:300', 'Escape')]);
    await s.button('✨ Auto Vorn');
    assert.equal(await s.execute(`return !!document.querySelector('[data-testid=home-notice]')`), false);

    await Promise.all([
      s.clickButton('✨ Auto Vorn'),
      typeInto('Pick raw media for Auto Vorn', 'ctrl+l', 'sleep:300', `text:${clip}`, 'sleep:500', 'Return-until-closed'),
    ]);
    await typeInto('Save Auto Vorn project', 'sleep:300', 'Escape');
    await s.button('✨ Auto Vorn');
    assert.equal(await s.execute(`return !!document.querySelector('[data-testid=home-notice]')`), false);

    await Promise.all([
      s.clickButton('✨ Auto Vorn'),
      typeInto('Pick raw media for Auto Vorn', 'ctrl+l', 'sleep:300', `text:${clip}`, 'sleep:500', 'Return-until-closed'),
    ]);
    await typeInto('Save Auto Vorn project', 'sleep:300', 'Return-until-closed');
    const outcome = await s.waitFor(`return document.querySelector('[data-testid=home-notice]')?.textContent
      || (document.querySelector('[data-testid=editor] header') ? 'editor' : null)`, { timeout: 90000, what: 'a notice or the editor' });
    if (outcome.includes('not found')) {
      // The automatic build is not in this program: its text, for about 5 s.
      assert.equal(outcome, 'Auto Vorn failed: Command auto_vorn_build_project not found');
      await sleep(3500);
      assert.ok(await s.execute(`return !!document.querySelector('[data-testid=home-notice]')`));
      await s.waitFor(`return !document.querySelector('[data-testid=home-notice]')`, { timeout: 5000 });
    } else {
      // The whole road: the built project saved beside its media, then the editor.
      assert.equal(outcome, 'editor');
      const today = await s.execute(`const d = new Date(); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0')`);
      const saved = join(app.home, `Auto Vorn · ${today}.vorn`);
      await inEditor(s, `Auto Vorn · ${today}`);
      assert.ok(existsSync(saved), saved);
      assert.ok(JSON.parse(readFileSync(saved, 'utf8')).media_pool.length >= 1);
    }
  });
});
