import { describe, expect, it } from 'vitest';
import type { MediaPoolItem } from '../../types';
import { stillFrameMs } from './stillFrame';

// The measured case: 6.0058 s at 25 fps, the element 0.7742 s ahead and ending at 6.0647 s, so
// its seeks stop 5.2705 s into the source (half a frame before its end).
const ts: Pick<MediaPoolItem, 'probe' | 'duration_ms'> = { duration_ms: 6005, probe: { format: 'mpegts', fps: 25, duration_sec: 6.0058 } };
const SHIFT = 0.7742;
const END = 6.064668777;

describe('which paused times need the still frame', () => {
  it.each([
    ['well inside the stream', ts, 4000, SHIFT, END, null],
    ['the last time the element reaches', ts, 5270, SHIFT, END, null],
    ['just past it: the frame starting at 5.24 s', ts, 5271, SHIFT, END, 5240],
    ['a frame start itself', ts, 5960, SHIFT, END, 5960],
    ['inside the last frame', ts, 5999, SHIFT, END, 5960],
    ['past the file\'s end: its last frame, as the render holds it', ts, 7000, SHIFT, END, 5960],
    ['29.97 fps: the frame start rounded down', { duration_ms: 6005, probe: { fps: 30000 / 1001, duration_sec: 6.0058 } }, 5900, SHIFT, END, 5872],
    ['no frame rate: the millisecond', { duration_ms: 6005, probe: {} }, 5900.6, SHIFT, END, 5900],
    ['no shift (other containers)', ts, 5990, 0, 6.0058, null],
    ['the element\'s end not known yet', ts, 5990, SHIFT, Number.NaN, null],
  ] as const)('%s', (_name, item, ms, shift, end, want) => {
    expect(stillFrameMs(item, ms, shift, end)).toBe(want);
  });
});
