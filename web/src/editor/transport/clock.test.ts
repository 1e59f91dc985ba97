import { describe, expect, it } from 'vitest';
import { wheelZoomFactor } from '../timeline/view';
import { formatTimecode, zoomBy } from './clock';

describe('formatTimecode', () => {
  it.each([
    [0, '00:00:00.00'],
    [1999, '00:00:01.30'],
    [989, '00:00:00.29'],
    [61500, '00:01:01.15'],
    [3725042, '01:02:05.01'],
    [100 * 3600000, '100:00:00.00'],
    [-5, '00:00:00.00'],
  ])('%s ms → %s', (ms, want) => expect(formatTimecode(ms)).toBe(want));
});

describe('zoomBy', () => {
  const chain = (from: number, f: number, n: number) => {
    const out: number[] = [];
    let v = from;
    for (let i = 0; i < n; i++) out.push((v = zoomBy(v, f)));
    return out;
  };
  it.each([
    [40, 1.5, [60, 90, 135, 203, 240, 240]],
    [40, 1 / 1.5, [27, 18, 12, 8, 8]],
    [240, 1 / 1.5, [160, 107, 71, 47, 31, 21, 14, 9, 8]],
  ])('from %s by %s', (from, f, want) => expect(chain(from, f, want.length)).toEqual(want));
  it.each([
    [40, 0, 32],
    [-40, 0, 50],
    // A big jump or a page is still one step; a line is one notch.
    [400, 0, 32],
    [-3, 2, 50],
    [1, 1, 32],
    [-10, 0, 42],
  ])('a wheel deltaY of %s (mode %s) at 40 px/s gives %s', (dy, mode, want) => expect(zoomBy(40, wheelZoomFactor(dy, mode))).toBe(want));
});
