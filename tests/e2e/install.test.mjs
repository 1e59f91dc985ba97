// Installed as a desktop program: `cmake --install` into a fresh prefix, then the installed
// program starts and renders a caption in a catalog font that it finds from where it was installed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = resolve(root, process.env.VORN_BUILD_DIR ?? 'build');
const prefix = mkdtempSync(join(tmpdir(), 'vorn-prefix-'));
execFileSync('cmake', ['--install', build, '--prefix', prefix], { stdio: 'pipe' });
// The tests' launcher runs whatever VORN_STUDIO names: here the installed program.
process.env.VORN_STUDIO = join(prefix, 'bin', 'vorn-studio');
delete process.env.VORN_FONTS_DIR;
const { ffmpeg, pixels } = await import('./support.mjs');
// Loaded only now: the launcher reads VORN_STUDIO when it is first imported.
const { newImportedProject, renderInWindow, startJourney } = await import('./projects.mjs');

const installedFonts = join(prefix, 'share', 'vorn-studio', 'fonts');
const builtFonts = existsSync(join(build, 'fonts')) ? readdirSync(join(build, 'fonts')) : [];
const slug = builtFonts.find((f) => f.endsWith('.ttf'))?.replace(/\.ttf$/, '');

describe('the installed program', () => {
  let app;
  let s;
  before(async () => {
    ({ app, s } = await startJourney());
  });
  after(async () => {
    await app?.stop();
    rmSync(prefix, { recursive: true, force: true });
  });

  test('lies where a desktop looks for it, with every file of the build\'s fonts folder', () => {
    for (const f of ['bin/vorn-studio', 'share/applications/vorn-studio.desktop',
      'share/icons/hicolor/16x16/apps/com.vornstudio.desktop.png', 'share/icons/hicolor/256x256/apps/com.vornstudio.desktop.png',
      'share/icons/hicolor/128x128@2/apps/com.vornstudio.desktop.png']) {
      assert.ok(existsSync(join(prefix, f)), f);
    }
    assert.deepEqual(existsSync(installedFonts) ? readdirSync(installedFonts).sort() : [], [...builtFonts].sort());
  });

  test('renders a caption in a catalog font found beside it', { skip: !slug && 'the build has no fonts folder with a .ttf yet' }, async () => {
    const url = await s.call('shell', 'font_file_url', { slug });
    assert.equal(url.ok, true, url.error);
    const file = resolve(decodeURIComponent(new URL(url.value).pathname).replace(/^\/[^/]+/, ''));
    assert.equal(file, join(installedFonts, `${slug}.ttf`));

    const photo = join(app.home, 'grey.png');
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x404040:s=640x360', '-frames:v', '1', photo);
    const { project } = await newImportedProject(s, app.home, 'Installed', [photo]);
    project.settings.end_fade_ms = 0;
    project.timeline.video_track = [
      { media_id: project.media_pool[0].id, in_ms: 0, out_ms: 2000, still_duration_ms: 2000, transition_in: 'hard_cut', filter: 'none' },
    ];
    // The same caption in the catalog font and in a slug no folder has (the default face).
    const frames = [];
    for (const face of [slug, 'no-such-face']) {
      project.timeline.fx_track = [
        { kind: 'caption', start_ms: 0, duration_ms: 2000, payload: { text: 'Ana & Ben Wagtail', font_slug: face, font_size: 96 } },
      ];
      const out = join(app.home, `${face}.mp4`);
      await renderInWindow(s, project, 'youtube_1080p', out);
      const still = join(app.home, `${face}.png`);
      await ffmpeg('-ss', '1', '-i', out, '-frames:v', '1', still);
      frames.push(pixels(still));
    }
    const [a, b] = frames;
    let differ = 0;
    for (let i = 0; i < a.data.length; i += 3) if (Math.abs(a.data[i] - b.data[i]) > 40) differ++;
    assert.ok(differ > 500, `the two faces drew the same (${differ} pixels differ)`);
  });
});
