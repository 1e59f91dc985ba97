import { describe, expect, it } from 'vitest';
import type { RenderPreset, RenderProgress } from '../../types';
import {
  audioCodecLabel, defaultFileName, initialRenderState, presetDetail, renderReducer, videoCodecLabel, withExtension,
} from './renderState';
import type { RenderAction, RenderState } from './renderState';

const ev = (over: Partial<RenderProgress>): RenderProgress => ({ render_id: 'r1', out_time_ms: 0, total_ms: 1000, done: false, error: null, ...over });
const run = (...actions: RenderAction[]): RenderState => actions.reduce(renderReducer, initialRenderState);
const starting: RenderAction = { type: 'starting', outPath: '/out/a.mp4' };
const started: RenderAction = { type: 'started', renderId: 'r1' };
const progress = (over: Partial<RenderProgress>): RenderAction => ({ type: 'progress', event: ev(over) });

describe('render reducer', () => {
  it.each<[string, RenderAction[], unknown]>([
    ['answer starts at 0', [starting, started], { kind: 'rendering', renderId: 'r1', pct: 0, outPath: '/out/a.mp4' }],
    ['progress of the render', [starting, started, progress({ out_time_ms: 250 })], { kind: 'rendering', pct: 25 }],
    ['another id is ignored', [starting, started, progress({ render_id: 'r2', out_time_ms: 900 })], { kind: 'rendering', pct: 0 }],
    ['an error fails it', [starting, started, progress({ done: true, error: 'boom\nline 2' })], { kind: 'error', message: 'boom\nline 2' }],
    ['an empty error is no error', [starting, started, progress({ done: true, error: '', out_time_ms: 1000 })], { kind: 'done', outPath: '/out/a.mp4' }],
    ['done', [starting, started, progress({ done: true, out_time_ms: 1000 })], { kind: 'done', outPath: '/out/a.mp4' }],
    ['total 0 stays at 0', [starting, started, progress({ total_ms: 0, out_time_ms: 500 })], { kind: 'rendering', pct: 0 }],
    ['out above total is 100', [starting, started, progress({ out_time_ms: 5000 })], { kind: 'rendering', pct: 100 }],
    ['never goes back', [starting, started, progress({ out_time_ms: 600 }), progress({ out_time_ms: 300 })], { kind: 'rendering', pct: 60 }],
    ['events before the answer apply at once', [starting, progress({ out_time_ms: 400 }), progress({ render_id: 'r0', done: true, error: 'x' }), started], { kind: 'rendering', pct: 40 }],
    ['a render that ended before the answer', [starting, progress({ done: true, out_time_ms: 1000 }), started], { kind: 'done' }],
    ['an instant failure before the answer', [starting, progress({ done: true, error: 'no such codec' }), started], { kind: 'error', message: 'no such codec' }],
    ['start failure', [starting, { type: 'start-failed', message: 'Timeline is empty — add at least one clip.' }], { kind: 'error', message: 'Timeline is empty — add at least one clip.' }],
    ['cancel, then the killed render reports', [starting, started, { type: 'cancel' }, progress({ done: true, error: 'killed' })], { kind: 'idle' }],
    ['events after done are ignored', [starting, started, progress({ done: true }), progress({ error: 'late' })], { kind: 'done' }],
    ['render another', [starting, started, progress({ done: true }), { type: 'reset' }], { kind: 'idle' }],
    ['the first step, told before the answer', [starting, progress({ step: 'Reading the clips' }), started], { kind: 'rendering', pct: 0, step: 'Reading the clips' }],
    ['the runs moving end the step', [starting, started, progress({ step: 'Reading the clips' }), progress({ out_time_ms: 100 })], { kind: 'rendering', pct: 10, step: undefined }],
    ['a step that fails ends the render', [starting, started, progress({ step: 'Reading the clips' }), progress({ done: true, error: 'A.MTS can\'t be read' })], { kind: 'error', message: 'A.MTS can\'t be read' }],
  ])('%s', (_name, actions, want) => {
    expect(run(...actions).view).toMatchObject(want as object);
  });
});

describe('default file name', () => {
  it.each([
    ['Tomas & Ilse', 'mp4', 'Tomas  Ilse.mp4'],
    ['&&!!', 'mp4', 'Untitled.mp4'],
    ['   ', 'mov', 'Untitled.mov'],
    ['Zoë & Łukasz 2026', 'mp4', 'Zoë  Łukasz 2026.mp4'],
    ['結婚式/式場', 'mov', '結婚式式場.mov'],
    ['a_b-c', 'mp4', 'a_b-c.mp4'],
  ])('%j → %s', (name, container, want) => {
    expect(defaultFileName(name, container)).toBe(want);
  });

  it.each([
    ['/v/out', 'mp4', '/v/out.mp4'],
    ['/v/out.mp4', 'mp4', '/v/out.mp4'],
    ['/v/OUT.MOV', 'mov', '/v/OUT.MOV'],
    ['/v.d/out', 'mov', '/v.d/out.mov'],
    ['/v/out.mov', 'mp4', '/v/out.mov.mp4'],
  ])('%s as %s → %s', (path, container, want) => expect(withExtension(path, container)).toBe(want));
});

const preset = (over: Partial<RenderPreset>): RenderPreset => ({
  id: 'x', label: 'X', container: 'mp4', video_codec: 'libx264', video_bitrate_kbps: 8000, audio_codec: 'aac', audio_bitrate_kbps: 192,
  width: 1920, height: 1080, fps: 30, allows_hwaccel: true, ...over,
});

describe('preset detail lines', () => {
  it.each([
    [preset({}), '1920×1080 · 30 fps · H.264 @ 8 Mbps · AAC 192k'],
    [preset({ width: 3840, height: 2160, video_bitrate_kbps: 35000 }), '3840×2160 · 30 fps · H.264 @ 35 Mbps · AAC 192k'],
    [preset({ width: 1080, height: 1920 }), '1080×1920 · 30 fps · H.264 @ 8 Mbps · AAC 192k'],
    [preset({ container: 'mov', video_codec: 'prores_ks', video_bitrate_kbps: null, audio_codec: 'pcm_s16le', audio_bitrate_kbps: 1536 }), '1920×1080 · 30 fps · ProRes 422 · PCM 16-bit 1536k'],
    [preset({ video_codec: 'av1_fancy', video_bitrate_kbps: 12500, audio_codec: 'flac_x' }), '1920×1080 · 30 fps · av1_fancy @ 12.5 Mbps · flac_x 192k'],
  ])('%#', (p, want) => expect(presetDetail(p)).toBe(want));

  it('labels hardware encoders', () => {
    expect(['h264_vaapi', 'h264_nvenc', 'h264_qsv', 'h264_videotoolbox'].map(videoCodecLabel)).toEqual(Array(4).fill('H.264 (HW)'));
    expect(['hevc_vaapi', 'hevc_nvenc', 'hevc_qsv'].map(videoCodecLabel)).toEqual(Array(3).fill('HEVC (HW)'));
    expect(['libx265', 'libopus', 'libmp3lame'].map((n) => (n === 'libx265' ? videoCodecLabel(n) : audioCodecLabel(n)))).toEqual(['HEVC', 'Opus', 'MP3']);
  });
});
