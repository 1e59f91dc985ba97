import { describe, expect, it } from 'vitest';
import type { MediaProbe } from '../../types';
import { placeVideo, playerShiftS, quarterTurn } from './videoFit';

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
    ['a clock after the start (wrapped)', { format: 'mpegts', start_time: 0.2, clock_start: 95000 }, 0],
  ] as const)('%s', (_name, probe, shift) => expect(playerShiftS({ probe })).toBeCloseTo(shift, 6));
});
