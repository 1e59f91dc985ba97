// Camcorder and phone files in the real window. Transport streams as camcorders write them (a
// long-GOP .MTS, a 1080i .MTS, an MPEG-2 .m2ts; each frame carries its own number in eight
// stripes) paused in the preview show the export's frame at the same film time. Clips turned by
// their file (a phone's portrait clip, an anamorphic one turned a quarter) stand upright at their
// display aspect in 16:9 and 9:16: their square is square and where the render has it. A file the
// window cannot decode says so; a file that is gone says that.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ffmpeg, pixels, root } from './support.mjs';
import { previewFrameAt, stripeNumber } from './frames.mjs';
import { clickRuler, newImportedProject, renderInWindow, saveAndOpen, startJourney } from './projects.mjs';

const shots = join(root, process.env.VORN_BUILD_DIR ?? 'build', 'e2e-camcorder');
mkdirSync(shots, { recursive: true });

const FPS = 25;
// Frame n shows n in binary: stripe k (of 8, left to right) white for bit k.
const STRIPES = `geq=lum='if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)':cb=128:cr=128`;

// The box of the pixels near a colour, as shares of the frame (null when there is none).
function boxOf({ w, h, data }, test) {
  let x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 3;
      if (test(data[i], data[i + 1], data[i + 2])) (x0 = Math.min(x0, x)), (x1 = Math.max(x1, x)), (y0 = Math.min(y0, y)), (y1 = Math.max(y1, y));
    }
  if (x1 < 0) return null;
  return { aspect: (x1 - x0 + 1) / (y1 - y0 + 1), w: (x1 - x0 + 1) / w, h: (y1 - y0 + 1) / h, top: y0 / h, left: x0 / w };
}
const white = (r, g, b) => r > 200 && g > 200 && b > 200;
const red = (r, g, b) => r > 180 && g < 80 && b < 80;

// The export's frame showing at film time `ms` (30 fps): the first one from just before its start.
async function exportFrameAt(out, ms, png) {
  const idx = Math.floor((ms * 30) / 1000 + 1e-6);
  await ffmpeg('-ss', Math.max(0, idx / 30 - 0.001).toFixed(4), '-i', out, '-frames:v', '1', png);
  return pixels(png);
}

// The clip's element shown and settled: loaded, not seeking, its file the one asked for. Where
// the element cannot seek (a stream's tail) its still frame laid over it counts instead: the
// element's own seek to its end may never end.
const settled = (s, file, what) =>
  s.waitFor(
    `const v = document.querySelector('[data-testid=preview-video]');
     if (!v || v.readyState < 2 || !decodeURIComponent(v.src).includes(${JSON.stringify(file)})) return null;
     const still = document.querySelector('[data-testid=preview-still]');
     if (still?.complete && still.naturalWidth > 0) return { t: v.currentTime, w: v.videoWidth, h: v.videoHeight, still: true };
     if (v.seeking) return null;
     return { t: v.currentTime, w: v.videoWidth, h: v.videoHeight }`,
    { what, timeout: 15000 },
  );

// A preview frame taken once its picture has settled on what `read` makes of it.
async function settledShot(s, png, read, want) {
  let got = null;
  for (let i = 0; i < 15; i++) {
    await s.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    got = read(await previewFrameAt(s, png));
    if (want(got)) break;
    await sleep(150);
  }
  return got;
}

const x265 = ['-c:v', 'libx265', '-preset', 'ultrafast', '-x265-params', 'log-level=error'];
const x264 = ['-c:v', 'libx264', '-preset', 'ultrafast'];
const OTHERS = [
  // Muxed at a constant rate as camcorders do (the window's player cannot seek a tiny stream).
  ['hevc.MTS', 'yuv420p', ...x265, '-c:a', 'ac3', '-f', 'mpegts', '-muxrate', '1000k'],
  ['hevc.mp4', 'yuv420p', ...x265, '-tag:v', 'hvc1', '-c:a', 'aac'],
  ['hevc.mkv', 'yuv420p', ...x265, '-c:a', 'aac'],
  ['h264.mov', 'yuv420p', ...x264, '-c:a', 'aac'],
  ['h264.mkv', 'yuv420p', ...x264, '-c:a', 'aac'],
  ['prores.mov', 'yuv422p10le', '-c:v', 'prores_ks', '-profile:v', '0', '-c:a', 'pcm_s16le'],
  // DNxHD proper comes in broadcast sizes only: ten frames of 1080p at its lowest rate.
  ['dnxhd.mov', 'yuv422p', '-c:v', 'dnxhd', '-b:v', '36M', '-c:a', 'pcm_s16le'],
  ['vp9.webm', 'yuv420p', '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-c:a', 'libopus'],
];

describe('camcorder and phone files in the preview', () => {
  let app, s, media;
  before(async () => {
    ({ app, s, media } = await startJourney());
    const sound = (d) => ['-f', 'lavfi', '-i', `sine=frequency=330:duration=${d}`];
    // A recorder left at a long GOP: one keyframe every 5 s.
    await ffmpeg('-f', 'lavfi', '-i', `nullsrc=s=320x180:r=${FPS}:d=7`, ...sound(7), '-vf', `${STRIPES},format=yuv420p`, '-shortest',
      '-c:v', 'libx264', '-preset', 'ultrafast', '-x264-params', 'keyint=125:min-keyint=125:scenecut=0', '-c:a', 'ac3', '-f', 'mpegts', join(media, 'longgop.MTS'));
    // 1080i, top field first.
    await ffmpeg('-f', 'lavfi', '-i', `nullsrc=s=320x180:r=${FPS}:d=3`, ...sound(3), '-vf', `${STRIPES},scale=1920:1080:flags=neighbor,format=yuv420p,setfield=tff`,
      '-shortest', '-c:v', 'libx264', '-preset', 'ultrafast', '-flags', '+ildct+ilme', '-x264-params', 'tff=1', '-c:a', 'ac3', '-f', 'mpegts', join(media, 'interlaced.MTS'));
    await ffmpeg('-f', 'lavfi', '-i', `nullsrc=s=320x180:r=${FPS}:d=4`, ...sound(4), '-vf', `${STRIPES},format=yuv420p`, '-shortest',
      '-c:v', 'mpeg2video', '-q:v', '4', '-c:a', 'ac3', join(media, 'camera.m2ts'));
    // Clocks as recorders leave them: one crossing the 33-bit clock's turn 0.3 s in (ffmpeg's
    // start just below 0, the first PCR near 95443 s), one starting 1200 s in, and one whose first
    // PCR comes 3 s before its first picture.
    for (const [file, extra] of [['wrap.MTS', ['-output_ts_offset', '95442']], ['at1200.MTS', ['-output_ts_offset', '1200']], ['farpcr.MTS', ['-muxdelay', '3', '-muxpreload', '3']]])
      await ffmpeg('-f', 'lavfi', '-i', `nullsrc=s=320x180:r=${FPS}:d=4`, ...sound(4), '-vf', `${STRIPES},format=yuv420p`, '-shortest',
        '-c:v', 'libx264', '-preset', 'ultrafast', '-x264-params', 'keyint=50:min-keyint=50:scenecut=0', '-c:a', 'ac3', '-f', 'mpegts', '-muxrate', '1500k', ...extra, join(media, file));
    // A recorder's long GOP: one keyframe in 12 s.
    await ffmpeg('-f', 'lavfi', '-i', `nullsrc=s=320x180:r=${FPS}:d=14`, ...sound(14), '-vf', `${STRIPES},format=yuv420p`, '-shortest',
      '-c:v', 'libx264', '-preset', 'ultrafast', '-x264-params', 'keyint=300:min-keyint=300:scenecut=0', '-c:a', 'ac3', '-f', 'mpegts', '-muxrate', '2000k', join(media, 'gop12.MTS'));
    // The other codecs and containers the import takes, two seconds each.
    for (const [file, pix, ...codec] of OTHERS) {
      const [size, d] = file === 'dnxhd.mov' ? ['1920x1080', 0.4] : ['256x144', 2];
      await ffmpeg('-f', 'lavfi', '-i', `nullsrc=s=${size}:r=${FPS}:d=${d}`, ...sound(d), '-vf', `${STRIPES},format=${pix}`, '-shortest', ...codec, join(media, file));
    }
    // Turned by the file. A white square of the shown picture and a red band along its top.
    // The phone's 320×180, turned 270 (its matrix +90): the stored picture's right edge is the top.
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x3caa5a:s=320x180:r=25:d=3,drawbox=x=130:y=60:w=60:h=60:color=white:t=fill,drawbox=x=300:y=0:w=20:h=180:color=red:t=fill',
      '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', join(media, 'phone-raw.mp4'));
    await ffmpeg('-i', join(media, 'phone-raw.mp4'), '-c', 'copy', '-metadata:s:v:0', 'rotate=90', join(media, 'phone.mp4'));
    // The same picture in HEVC turned the other way (its matrix −90), and in H.264 upside down.
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x3caa5a:s=320x180:r=25:d=3,drawbox=x=130:y=60:w=60:h=60:color=white:t=fill,drawbox=x=300:y=0:w=20:h=180:color=red:t=fill',
      '-pix_fmt', 'yuv420p', ...x265, '-tag:v', 'hvc1', join(media, 'phone-hevc-raw.mp4'));
    await ffmpeg('-i', join(media, 'phone-hevc-raw.mp4'), '-c', 'copy', '-tag:v', 'hvc1', '-metadata:s:v:0', 'rotate=270', join(media, 'phone-hevc.mp4'));
    await ffmpeg('-i', join(media, 'phone-raw.mp4'), '-c', 'copy', '-metadata:s:v:0', 'rotate=180', join(media, 'phone180.mp4'));
    // 480×360 with 4:3 pixels (shown 640×360) turned 90 (its matrix -90): the stored left edge is the top.
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x3caa5a:s=480x360:r=25:d=3,drawbox=x=195:y=120:w=90:h=120:color=white:t=fill,drawbox=x=0:y=0:w=24:h=360:color=red:t=fill,setsar=4/3',
      '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', join(media, 'ana-raw.mp4'));
    await ffmpeg('-i', join(media, 'ana-raw.mp4'), '-c', 'copy', '-metadata:s:v:0', 'rotate=270', join(media, 'anamorphic.mp4'));
    // A codec this window has no decoder for, and a file that will be gone.
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x3caa5a:s=160x90:r=25:d=1', ...sound(1), '-shortest', '-c:v', 'snow', '-c:a', 'pcm_s16le', '-strict', '-2', join(media, 'rare.avi'));
    await ffmpeg('-f', 'lavfi', '-i', 'color=c=0x3caa5a:s=160x90:r=25:d=1', '-c:v', 'libx264', '-preset', 'ultrafast', join(media, 'gone.mp4'));
  });
  after(async () => {
    await app?.stop();
  });

  test('a long-GOP .MTS, a 1080i .MTS, an .m2ts and every other kind the import takes, paused: the export\'s frame at the same film time', async () => {
    const ts = ['longgop.MTS', 'interlaced.MTS', 'camera.m2ts', 'wrap.MTS', 'at1200.MTS', 'farpcr.MTS'];
    const files = [...ts, ...OTHERS.map(([f]) => f)];
    const { path, project } = await newImportedProject(s, app.home, 'Camcorder', files.map((f) => join(media, f)));
    const byName = (f) => project.media_pool.find((m) => m.path.includes(`/${f.split('.')[0]}-`) && m.path.endsWith(f.slice(f.indexOf('.'))));
    for (const f of [...ts, 'hevc.MTS']) {
      const m = byName(f);
      assert.ok(m.probe?.format === 'mpegts' && (m.probe.start_time > 0 || f === 'wrap.MTS') && m.probe.clock_start > 0, `${f}: a transport stream with its start and clock: ${JSON.stringify(m.probe)}`);
    }
    assert.equal(byName('interlaced.MTS').probe.field_order, 'tt');
    // Two records as an older version made them: without the clock, and the m2ts without its
    // start too. Opening the project fills them from the files.
    delete byName('interlaced.MTS').probe.clock_start;
    delete byName('camera.m2ts').probe.clock_start;
    delete byName('camera.m2ts').probe.start_time;
    project.settings.end_fade_ms = 0;
    // The long-GOP clip starts between its keyframes (0 s and 5 s); each is seen near its start
    // and past its middle, the others once. The transport streams' last half second, where the
    // window's player cannot seek, is seen paused too.
    const tail = (f) => byName(f).duration_ms;
    const clips = [
      { file: 'longgop.MTS', in: 2600, out: 4600, at: [440, 1400] },
      { file: 'interlaced.MTS', in: 800, out: 2000, at: [440, 840] },
      { file: 'camera.m2ts', in: 1200, out: 2800, at: [440, 1120] },
      { file: 'longgop.MTS', in: tail('longgop.MTS') - 1000, out: tail('longgop.MTS'), at: [560, 760, 980] },
      { file: 'interlaced.MTS', in: tail('interlaced.MTS') - 800, out: tail('interlaced.MTS'), at: [400, 780] },
      { file: 'camera.m2ts', in: tail('camera.m2ts') - 800, out: tail('camera.m2ts'), at: [360, 700] },
      { file: 'wrap.MTS', in: 0, out: 1200, at: [120, 840] },
      { file: 'at1200.MTS', in: 1000, out: 2000, at: [440] },
      { file: 'farpcr.MTS', in: 1000, out: 2000, at: [440] },
      ...OTHERS.map(([file]) => (file === 'dnxhd.mov' ? { file, in: 100, out: 400, at: [160] } : { file, in: 500, out: 1500, at: [560] })),
    ];
    project.timeline.video_track = clips.map((c) => ({ media_id: byName(c.file).id, in_ms: c.in, out_ms: c.out, transition_in: 'hard_cut', filter: 'none' }));
    project.timeline.fx_track = [];
    await saveAndOpen(s, path, project);
    const out = join(app.home, 'camcorder.mp4');
    await renderInWindow(s, project, 'youtube_1080p', out);

    const results = [];
    let start = 0;
    for (const c of clips) {
      for (const into of c.at) {
        const name = `${c.file}-${start + into}`;
        const film = await clickRuler(s, start + into);
        const el = await settled(s, `/${basename(byName(c.file).path)}`, `${name}: the clip's element settled`);
        const wanted = stripeNumber(await exportFrameAt(out, film, join(shots, `${name}-export.png`)));
        const shown = await settledShot(s, join(shots, `${name}-preview.png`), stripeNumber, (n) => n !== null && Math.abs(n - wanted) <= 1);
        const expected = Math.floor(((c.in + film - start) * FPS) / 1000);
        results.push({ name, film, element: el, preview: shown, export: wanted, expected });
        writeFileSync(join(shots, 'frames.json'), JSON.stringify(results, null, 1));
        assert.ok(wanted !== null && Math.abs(wanted - expected) <= 1, `${name}: the export's frame ${wanted}, the source's ${expected}`);
        assert.ok(shown !== null && Math.abs(shown - wanted) <= 1, `${name}: the preview shows frame ${shown}, the export ${wanted}`);
      }
      start += c.out - c.in;
    }
  });

  test('phone clips turned −90, +90 and 180 (H.264 and HEVC) and an anamorphic turned one stand upright in 16:9 and 9:16, their square where the render has it', async () => {
    const results = [];
    for (const aspect of ['16:9', '9:16']) {
      const { path, project } = await newImportedProject(s, app.home, `Turned ${aspect.replace(':', 'x')}`, ['phone.mp4', 'anamorphic.mp4', 'phone-hevc.mp4', 'phone180.mp4'].map((f) => join(media, f)));
      const [phone, ana, hevc, upside] = project.media_pool;
      assert.equal(phone.probe.rotation, 270);
      assert.equal(ana.probe.rotation, 90);
      assert.equal(ana.probe.sample_aspect_ratio, '4:3');
      assert.equal(hevc.probe.rotation, 90);
      assert.equal(hevc.probe.v_codec, 'hevc');
      assert.equal(Math.abs(upside.probe.rotation), 180);
      project.settings.aspect = aspect;
      project.settings.end_fade_ms = 0;
      project.timeline.video_track = [phone, ana, hevc, upside].map((m) => ({ media_id: m.id, in_ms: 0, out_ms: 2000, transition_in: 'hard_cut', filter: 'none' }));
      project.timeline.fx_track = [];
      await saveAndOpen(s, path, project);
      const out = join(app.home, `turned-${aspect.replace(':', 'x')}.mp4`);
      await renderInWindow(s, project, aspect === '9:16' ? 'reels_1080p' : 'youtube_1080p', out);
      for (const [film, file, m] of [[1000, 'phone', phone], [3000, 'anamorphic', ana], [5000, 'phone-hevc', hevc], [7000, 'phone180', upside]]) {
        const name = `${file}-${aspect.replace(':', 'x')}`;
        const rendered = await exportFrameAt(out, film, join(shots, `${name}-export.png`));
        const square = boxOf(rendered, white);
        const band = boxOf(rendered, red);
        await clickRuler(s, film);
        await settled(s, `/${basename(m.path)}`, `${name}: the clip's element settled`);
        const close = (a, b) => a && b && ['top', 'left', 'w', 'h'].every((k) => Math.abs(a[k] - b[k]) <= 0.02);
        const seen = await settledShot(s, join(shots, `${name}-preview.png`), (img) => ({ square: boxOf(img, white), band: boxOf(img, red) }), (v) => close(v.square, square));
        results.push({ name, render: { square, band }, preview: seen });
        writeFileSync(join(shots, 'turned.json'), JSON.stringify(results, null, 1));
        assert.ok(square && seen.square, `${name}: a square in the render ${JSON.stringify(square)} and the preview ${JSON.stringify(seen.square)}`);
        for (const [which, box] of [['render', square], ['preview', seen.square]])
          assert.ok(box.aspect >= 0.95 && box.aspect <= 1.05, `${name} ${which}: the square is ${box.aspect.toFixed(3)} wide to tall`);
        assert.ok(close(square, seen.square), `${name}: the square in the render ${JSON.stringify(square)}, in the preview ${JSON.stringify(seen.square)}`);
        // Upright: the red band is the picture's top in both (when the frame shows it).
        assert.ok(!band === !seen.band, `${name}: the band in the render ${JSON.stringify(band)}, in the preview ${JSON.stringify(seen.band)}`);
        if (band) assert.ok(Math.abs(band.top - seen.band.top) <= 0.02 && Math.abs(band.left - seen.band.left) <= 0.02, `${name}: the band in the render ${JSON.stringify(band)}, in the preview ${JSON.stringify(seen.band)}`);
      }
    }
  });

  test('around a seek and a pause in a long-GOP .MTS the screen shows the frame before or the frame sought, never another', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Long GOP', [join(media, 'gop12.MTS')]);
    const [m] = project.media_pool;
    project.timeline.video_track = [{ media_id: m.id, in_ms: 0, out_ms: 14000, transition_in: 'hard_cut', filter: 'none' }];
    project.timeline.fx_track = [];
    await saveAndOpen(s, path, project);
    const file = `/${basename(m.path)}`;
    // The stripes carry a frame's number modulo 256.
    const frameAt = (ms) => Math.floor((ms * FPS) / 1000 + 1e-6) % 256;
    const seen = [];
    // Grabs of the preview from the moment of `act` until the frame for `ms` has shown in three.
    // Every frame the element presents, and whether the held picture lay over it then: grabs
    // come a few hundred milliseconds apart, the page sees each frame.
    const shiftS = (m.probe.start_time ?? 0) - m.probe.clock_start;
    const watchFrames = () =>
      s.execute(`const v = document.querySelector('[data-testid=preview-video]');
        window.__presented = [];
        const held = () => document.querySelector('[data-testid=preview-held]')?.style.visibility === 'visible';
        const cb = (now, meta) => { window.__presented.push([meta.mediaTime, held()]); v.requestVideoFrameCallback(cb); };
        v.requestVideoFrameCallback(cb);`);
    async function around(name, act, ms, before) {
      const want = frameAt(ms);
      await watchFrames();
      await act();
      let settledGrabs = 0;
      for (let i = 0; i < 60 && settledGrabs < 3; i++) {
        const n = stripeNumber(await previewFrameAt(s, join(shots, `${name}-${i}.png`)));
        seen.push({ name, i, n, want, before });
        writeFileSync(join(shots, 'around-seek.json'), JSON.stringify(seen, null, 1));
        assert.ok(n !== null && (Math.abs(n - want) <= 1 || Math.abs(n - before) <= 1), `${name}: grab ${i} shows frame ${n}; only ${before} (before) or ${want} are right`);
        settledGrabs = Math.abs(n - want) <= 1 ? settledGrabs + 1 : 0;
      }
      assert.equal(settledGrabs, 3, `${name}: the frame sought showed`);
      // What the element presented where nothing lay over it: only the frame sought.
      const presented = await s.execute(`return window.__presented`);
      const bare = presented.filter(([, held]) => !held).map(([t]) => Math.floor((t - shiftS) * FPS + 1e-3) % 256);
      seen.push({ name, presented });
      writeFileSync(join(shots, 'around-seek.json'), JSON.stringify(seen, null, 1));
      assert.ok(bare.every((n) => Math.abs(n - want) <= 1), `${name}: the element showed frames ${bare} with nothing over them; only ${want} is right`);
      return want;
    }
    let film = await clickRuler(s, 1000);
    await settled(s, file, 'the first frame settled');
    let shown = await settledShot(s, join(shots, 'gop-first.png'), stripeNumber, (n) => n !== null && Math.abs(n - frameAt(film)) <= 1);
    for (const [k, ms] of [[1, 9000], [2, 4200], [3, 12600]]) {
      let at;
      shown = await around(`seek-${k}`, async () => (at = await clickRuler(s, ms)), ms, shown);
      film = at;
    }
    // Played a moment and paused: the frames after the pause are the one shown at the pause or
    // the playhead's.
    await clickRuler(s, 2000);
    await settled(s, file, 'settled before playing');
    await s.execute(`document.querySelector('[data-testid=play]').click()`);
    await sleep(800);
    await s.execute(`document.querySelector('[data-testid=play]').click()`);
    const grabs = [];
    for (let i = 0; i < 12; i++) grabs.push(stripeNumber(await previewFrameAt(s, join(shots, `pause-${i}.png`))));
    const last = grabs.at(-1);
    seen.push({ name: 'pause', grabs });
    writeFileSync(join(shots, 'around-seek.json'), JSON.stringify(seen, null, 1));
    assert.ok(last !== null && last > frameAt(2000), `paused past where play began: ${grabs}`);
    // Nothing but the frame on the screen at the pause, then the playhead's, which stays.
    const near = (a, b) => a !== null && Math.abs(a - b) <= 1;
    const settledFrom = grabs.findIndex((n) => near(n, last));
    assert.ok(grabs.slice(0, settledFrom).every((n) => near(n, grabs[0])) && grabs.slice(settledFrom).every((n) => near(n, last)), `after the pause: ${grabs}`);
  });

  test('a file the window cannot decode says so and that the export uses it; a file that is gone says that', async () => {
    const { path, project } = await newImportedProject(s, app.home, 'Unplayable', [join(media, 'rare.avi'), join(media, 'gone.mp4')]);
    const [rare, gone] = project.media_pool;
    project.timeline.video_track = [rare, gone].map((m) => ({ media_id: m.id, in_ms: 0, out_ms: 1000, transition_in: 'hard_cut', filter: 'none' }));
    project.timeline.fx_track = [];
    rmSync(gone.path);
    await saveAndOpen(s, path, project);
    const message = () => s.execute(`return document.querySelector('[data-testid=preview-message]')?.textContent ?? null`);
    await clickRuler(s, 500);
    await s.waitFor(`return !!document.querySelector('[data-testid=preview-message]')`, { what: 'a word on the rare codec', timeout: 15000 });
    assert.equal(await message(), "Can't preview rare.avi here. The export still uses it.");
    writeFileSync(join(shots, 'rare-preview.png'), await s.screenshot());
    await clickRuler(s, 1500);
    await s.waitFor(`return document.querySelector('[data-testid=preview-message]')?.textContent.includes('gone.mp4')`, { what: 'a word on the file that is gone', timeout: 15000 });
    assert.equal(await message(), "Can't play gone.mp4: the file is missing or unreadable.");
  });
});
