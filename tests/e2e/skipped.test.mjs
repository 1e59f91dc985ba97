// What an import leaves out, told in the real window: files dropped on the editor that a full disk
// cannot take (the pool's last line names them, the disk and what to do, and no half-copied file
// stays), a folder of only unreadable files, which the event import refuses before it makes
// anything, and a project on a read-only disk, which opens and is left without a failure told.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { saveAndOpen, startJourney } from './projects.mjs';
import { binary, ffmpeg } from './support.mjs';

const inputTool = join(dirname(binary), 'vorn-e2e-input');
const realInput = (!process.env.VORN_E2E_XVFB || !existsSync(inputTool)) && 'needs the private Xvfb and vorn-e2e-input';

// A real small file system: only where this run may mount one (root with the right to mount).
function mountSmall(dir, size) {
  mkdirSync(dir, { recursive: true });
  if (process.getuid?.() !== 0) return false;
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', dir], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

describe('what an import leaves out', { skip: realInput }, () => {
  let app, s, media, small, mounted = false;
  before(async () => {
    ({ app, s, media } = await startJourney());
  });
  let readOnly = null;
  after(async () => {
    await app?.stop();
    if (mounted) execFileSync('umount', ['-l', small], { stdio: 'ignore' });
    if (readOnly) execFileSync('umount', ['-l', readOnly], { stdio: 'ignore' });
  });

  test('a project on a read-only disk opens without "Save failed" and is left without a question', async (t) => {
    const dir = join(app.home, 'readonly');
    if (!mountSmall(dir, '1m')) return t.skip('a read-only disk needs a tmpfs, which only root can mount here');
    readOnly = dir;
    const path = join(dir, 'Archive.vorn');
    const made = (await s.call('invoke', 'project_new', { name: 'Archive', eventType: 'wedding', eventDate: '2026-06-01', principals: ['Ana'] })).value;
    const saved = await s.call('invoke', 'project_save', { path, project: made });
    assert.equal(saved.ok, true, saved.error);
    execFileSync('mount', ['-o', 'remount,ro', dir], { stdio: 'ignore' });
    // Home reads the recent list when it opens: visit Settings and come back, then open the card.
    await s.clickButton('Settings');
    await s.clickButton('Done');
    await s.waitFor(`return !!document.querySelector('[aria-label="Archive"]')`, { what: 'the recent card' });
    await s.cmd('POST', `/element/${await s.find('[aria-label="Archive"]')}/click`, {});
    await s.waitFor(`return !!document.querySelector('[data-testid=editor]')`, { what: 'the editor' });
    // Longer than the autosave's wait and its save: nothing was changed, so nothing failed.
    await new Promise((r) => setTimeout(r, 2000));
    const indicator = await s.execute(`return document.querySelector('[data-testid=save-indicator]')?.textContent ?? ''`);
    assert.notEqual(indicator, 'Save failed');
    await s.execute(`document.querySelector('[aria-label="Back to projects"]').click()`);
    await s.waitFor(`return !document.querySelector('[data-testid=editor]') && document.body.innerText.includes('Settings')`, {
      what: 'Home, with no question asked',
    });
    assert.equal(await s.execute(`return !!document.querySelector('[role=dialog]')`), false);
  });

  test('a folder of only unreadable files is refused by name, and no project is made of it', async () => {
    const folder = join(app.home, 'Party');
    mkdirSync(folder);
    writeFileSync(join(folder, 'broken.mp4'), 'not a clip\n');
    writeFileSync(join(folder, 'junk.jpg'), 'not a picture\n');
    writeFileSync(join(folder, 'empty.mov'), '');
    await s.clickButton('Import from Mobile Event…');
    const input = await s.find('[role=dialog] input');
    await s.cmd('POST', `/element/${input}/value`, { text: folder });
    await s.clickButton('Scan folder');
    const text = await s.waitFor(
      `const t = document.querySelector('[role=dialog]')?.textContent ?? ''; return t.includes('Nothing in') ? t : null`,
      { what: 'the refusal' },
    );
    assert.match(text, /Nothing in “Party” can be imported — 3 skipped \(no picture or not media\): /);
    for (const name of ['broken.mp4', 'junk.jpg', 'empty.mov']) assert.ok(text.includes(name), text);
    assert.doesNotMatch(text, /Download & Create Project|assets downloaded/);
    assert.equal(existsSync(join(app.home, 'Documents', 'Vorn Studio')), false);
    await s.clickButton('Close');
    await s.waitFor(`return !document.querySelector('[role=dialog]')`, { what: 'the dialog to close' });
  });

  test('a full disk: the line names the files, the disk and what to do, and nothing half-copied stays', async (t) => {
    small = join(app.home, 'small');
    mounted = mountSmall(small, '512k');
    if (!mounted) return t.skip('a full disk needs a small tmpfs, which only root can mount here');
    // Two real clips of noise, about 3 MB each (more than the disk holds), and a small photo that fits.
    for (const name of ['first dance.mp4', 'vows.mp4'])
      await ffmpeg('-f', 'lavfi', '-i', "nullsrc=s=320x240:r=25:d=1,geq=lum='random(1)*255':cb=128:cr=128", '-pix_fmt', 'yuv420p',
        '-c:v', 'libx264', '-preset', 'ultrafast', '-qp', '0', join(media, name));
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x3060c0:size=64x48', '-frames:v', '1', join(media, 'cake.jpg'));

    const path = join(small, 'Disk.vorn');
    const made = (await s.call('invoke', 'project_new', { name: 'Disk', eventType: 'wedding', eventDate: '2026-06-01', principals: ['Ana'] })).value;
    await saveAndOpen(s, path, made, { clipsShown: '=== 0' });
    // Every text the line shows, so one that fades after a few seconds is not missed.
    await s.execute(`window.__lines = [];
      new MutationObserver(() => {
        const t = document.querySelector('[data-testid=import-status]')?.textContent;
        if (t && window.__lines[window.__lines.length - 1] !== t) window.__lines.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await promisify(execFile)(inputTool, ['drop', '700', '450', ...['first dance.mp4', 'cake.jpg', 'vows.mp4'].map((f) => join(media, f))]);
    const line = await s.waitFor(`return window.__lines.find((t) => t.includes('imported')) ?? null`, { what: 'the import line' });
    assert.equal(
      line,
      `✓ 1 file imported · 2 skipped: first dance.mp4, vows.mp4 — no space left on the disk that holds “${small}”; ` +
        'free some space and import them again (No space left on device)',
    );
    await s.waitFor(`return document.querySelector('[data-testid=media-grid]')?.dataset.count === '1'`, { what: 'the photo in the pool' });
    // The import's journal stays until the autosave names the photo; nothing else may.
    const left = readdirSync(join(small, 'Disk.media')).filter((n) => !/^\.import-[0-9a-f]{8}\.journal$/.test(n));
    assert.equal(left.length, 1, JSON.stringify(left));
    assert.match(left[0], /^cake-[0-9a-f]{8}\.jpg$/);
  });
});
