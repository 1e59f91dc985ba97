import { describe, expect, it } from 'vitest';
import type { MediaProbe } from '../../types';
import { beforeEach } from 'vitest';
import { CLOCK_WRAP_S, forgetViewTurns, placeVideo, playerShiftS, quarterTurn, viewTurnsFrames } from './videoFit';

const item = (width: number, height: number, probe: MediaProbe = {}) => ({ width, height, probe: { width, height, ...probe } });

// What a viewer sees of a placement: the element's box turned about its centre.
function seen(p: NonNullable<ReturnType<typeof placeVideo>>) {
  const side = p.turn % 180 === 90;
  const w = side ? p.height : p.width;
  const h = side ? p.width : p.height;
  const cx = p.left + p.width / 2;
  const cy = p.top + p.height / 2;
  return { left: cx - w / 2, top: cy - h / 2, w, h };
}

describe('a clip laid into the preview frame', () => {
  it.each([
    // name, item, frame, the box of the shown picture [w, h], the file's turn, the shown aspect
    ['square pixels, same aspect', item(1920, 1080), [320, 180], [320, 180], 0, 16 / 9],
    ['PAL 16:9 pixels', item(720, 576, { sample_aspect_ratio: '64:45' }), [320, 180], [320, 180], 0, 16 / 9],
    ['phone portrait (960×540, rotate 270) in 9:16', item(960, 540, { rotation: 270 }), [180, 320], [180, 320], 270, 9 / 16],
    ['phone portrait in 16:9: covered, cropped top and bottom', item(960, 540, { rotation: 270 }), [320, 180], [320, 320 * (16 / 9)], 270, 9 / 16],
    ['anamorphic and rotated (1440×1080 4:3, turned 90) in 9:16', item(1440, 1080, { sample_aspect_ratio: '4:3', rotation: 90 }), [180, 320], [180, 320], 90, 9 / 16],
    ['anamorphic and rotated in 16:9', item(1440, 1080, { sample_aspect_ratio: '4:3', rotation: 90 }), [320, 180], [320, 320 * (16 / 9)], 90, 9 / 16],
    ['upside down', item(640, 360, { rotation: 180 }), [320, 180], [320, 180], 180, 16 / 9],
  ] as const)('%s', (_name, it, [fw, fh], [bw, bh], turn, aspect) => {
    // Whether the web view turns the frames or the element is turned, the viewer sees the same.
    for (const viewTurns of [true, false]) {
      const p = placeVideo(it, fw, fh, viewTurns)!;
      expect(p.turn).toBe(viewTurns ? 0 : turn);
      const v = seen(p);
      expect(v.w).toBeCloseTo(bw, 6);
      expect(v.h).toBeCloseTo(bh, 6);
      // Upright at its display aspect, covering the frame, centred on it.
      expect(v.w / v.h).toBeCloseTo(aspect, 6);
      expect(Math.min(v.w - fw, v.h - fh)).toBeCloseTo(0, 6);
      expect(v.left + v.w / 2).toBeCloseTo(fw / 2, 6);
      expect(v.top + v.h / 2).toBeCloseTo(fh / 2, 6);
    }
  });

  it('has no placement without a size or a frame', () => {
    expect(placeVideo({ width: null, height: null, probe: null }, 320, 180)).toBeNull();
    expect(placeVideo(item(640, 360), 0, 0)).toBeNull();
  });

  it.each([
    [undefined, 0],
    [90, 90],
    [-90, 270],
    [270, 270],
    [450, 90],
    [-180, 180],
    [89.6, 90],
    [45, 0],
    [Number.NaN, 0],
  ])('rotation %s is a turn of %s', (r, want) => expect(quarterTurn(r)).toBe(want));
});

describe("the element's clock against the source's", () => {
  it.each([
    ['an MP4 with a start', { format: 'mov,mp4,m4a,3gp,3g2,mj2', start_time: 0.023 }, 0],
    ['a transport stream recorded before its clock was kept', { format: 'mpegts', start_time: 1.4 }, 0],
    ['a transport stream: start 1.4 s, clock 0.7058 s', { format: 'mpegts', start_time: 1.4, clock_start: 0.7058 }, 0.6942],
    ['a clock at the start', { format: 'mpegts', start_time: 1.4342, clock_start: 1.4342 }, 0],
    // A recording crossing the clock's turn: ffmpeg's start just below 0, the first PCR just before the turn.
    ['a clock that turns over: start −0.3235 s, clock 95442.7 s', { format: 'mpegts', start_time: -0.323489, clock_start: 95442.7 }, CLOCK_WRAP_S - 95442.7 - 0.323489],
    ['the same start read before the turn', { format: 'mpegts', start_time: 95443.394, clock_start: 95442.7 }, 0.694],
    ['a start read past the turn, the clock before it', { format: 'mpegts', start_time: 0.3, clock_start: 95443.1 }, CLOCK_WRAP_S - 95443.1 + 0.3],
    ['a clock starting 1200 s in', { format: 'mpegts', start_time: 1201.3942, clock_start: 1200.7 }, 0.6942],
    ['a first PCR 20 s before the first picture', { format: 'mpegts', start_time: 40, clock_start: 20 }, 20],
    ['a clock after the start', { format: 'mpegts', start_time: 0.2, clock_start: 95000 }, 0],
    ['a clock far after the start', { format: 'mpegts', start_time: 0.2, clock_start: 40 }, 0],
    ['a shift no recorder writes', { format: 'mpegts', start_time: 500, clock_start: 10 }, 0],
  ] as const)('%s', (_name, probe, shift) => expect(playerShiftS({ probe })).toBeCloseTo(shift, 6));
});

describe('whether the web view turns the frames, read off the size the element reports', () => {
  beforeEach(() => forgetViewTurns());
  const phone = item(960, 540, { rotation: -90 });
  const hevc = item(1920, 1080, { rotation: 90, v_codec: 'hevc' });
  const ana = item(720, 540, { sample_aspect_ratio: '4:3', rotation: -90 });
  it.each([
    ['a phone clip reported on its side', phone, [540, 960], true],
    ['a phone clip reported as stored', phone, [960, 540], false],
    ['HEVC +90 reported on its side', hevc, [1080, 1920], true],
    ['HEVC +90 reported as stored', hevc, [1920, 1080], false],
    ['anamorphic −90 reported with its pixel aspect, turned', ana, [540, 960], true],
    ['anamorphic −90 reported in stored pixels, turned', ana, [540, 720], true],
    ['anamorphic −90 reported as stored, pixel aspect applied', ana, [960, 540], false],
    ['anamorphic −90 reported as stored', ana, [720, 540], false],
  ] as const)('%s', (_name, it, [w, h], turns) => {
    expect(viewTurnsFrames(it, w, h)).toBe(turns);
    // Either way the viewer sees it upright at its display aspect.
    const p = placeVideo(it, 180, 320, turns)!;
    const side = p.turn % 180 === 90;
    const shown = side ? p.height / p.width : p.width / p.height;
    const stored = (it.width * (it === ana ? 4 / 3 : 1)) / it.height;
    expect(shown).toBeCloseTo(1 / stored, 6);
  });

  it('a half turn or a square picture cannot tell: the last element that could tell decides', () => {
    const upside = item(640, 360, { rotation: 180 });
    const square = item(1080, 1080, { rotation: 90 });
    expect(viewTurnsFrames(upside, 640, 360)).toBe(true);
    expect(viewTurnsFrames(phone, 960, 540)).toBe(false);
    expect(viewTurnsFrames(upside, 640, 360)).toBe(false);
    expect(viewTurnsFrames(square, 1080, 1080)).toBe(false);
    expect(placeVideo(upside, 320, 180)!.turn).toBe(180);
    expect(viewTurnsFrames(phone, 540, 960)).toBe(true);
    expect(viewTurnsFrames(square, 1080, 1080)).toBe(true);
    expect(placeVideo(upside, 320, 180)!.turn).toBe(0);
    // A clip that is not turned never is.
    expect(viewTurnsFrames(item(640, 360), 360, 640)).toBe(true);
  });
});
