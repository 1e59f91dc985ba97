import { describe, expect, it } from 'vitest';
import { CAPTION_H, POOL_GAP, POOL_PAD, contentHeight, poolLayout, rowCount, rowRange, shownRows, tileOrigin } from './poolGrid';

// A grid whose content box is 2 × 100 + 8 wide: tiles of 100, pictures of 98 × 55.125.
const L = poolLayout(208);
const s = L.stride;

describe('pool grid geometry', () => {
  it('sizes a tile from the column width: border, 16:9 picture, caption; rows one gap apart', () => {
    expect(L.colW).toBe(100);
    expect(L.pictureH).toBeCloseTo((98 * 9) / 16);
    expect(L.tileH).toBeCloseTo(2 + (98 * 9) / 16 + CAPTION_H);
    expect(L.stride).toBeCloseTo(L.tileH + POOL_GAP);
    // No width yet: tiles still have a height, so arithmetic never divides by zero.
    expect(poolLayout(0).stride).toBeGreaterThan(0);
    expect(tileOrigin(0, L)).toEqual({ left: 0, top: 0 });
    expect(tileOrigin(3, L)).toEqual({ left: 108, top: L.stride });
  });

  it.each([
    [0, 0, 0],
    [1, 1, L.tileH],
    [2, 1, L.tileH],
    [5, 3, 3 * L.tileH + 2 * POOL_GAP],
  ])('%i items: %i rows, %f px of rows', (items, rows, height) => {
    expect(rowCount(items)).toBe(rows);
    expect(contentHeight(items, L)).toBeCloseTo(height);
  });

  it.each([
    // scrollTop, view height, items, [first, end)
    ['the top, a view of 3 rows', 0, POOL_PAD + 3 * s - POOL_GAP, 1000, [0, 3]],
    // Row 10's tile ends exactly at the view's top: it no longer shows.
    ['a row whose tile ends at the top edge', POOL_PAD + 11 * s - POOL_GAP, s, 1000, [11, 12]],
    ['one pixel of a row above', POOL_PAD + 11 * s - POOL_GAP - 1, s, 1000, [10, 12]],
    ['the middle', POOL_PAD + 250 * s, 4 * s, 1000, [250, 254]],
    ['the end, clamped to the last row', POOL_PAD + 498 * s, 4 * s, 1000, [498, 500]],
    ['past the end (a shrunk pool)', 1e6, 4 * s, 1000, [500, 500]],
    ['no items', 0, 800, 0, [0, 0]],
    ['one item', 0, 800, 1, [0, 1]],
    ['an odd count ends on a half row', 0, 800, 7, [0, 4]],
    ['an unmeasured view', 0, 0, 1000, [0, 0]],
  ])('rows shown: %s', (_what, scrollTop, viewH, items, [first, end]) => {
    expect(shownRows(scrollTop, viewH, items, L)).toEqual({ first, end });
  });

  it('mounts the rows shown and the overscan, in blocks that change once every few rows, both ends at once', () => {
    const at = (top: number, items = 1000) => rowRange(top, 4 * s, items, L, 3, 4);
    const ranges = [];
    for (let top = 0; top <= POOL_PAD + 500 * s; top += 7) {
      const shown = shownRows(top, 4 * s, 1000, L);
      const r = at(top);
      expect(r.first).toBeLessThanOrEqual(Math.max(0, shown.first - 3));
      expect(r.end).toBeGreaterThanOrEqual(Math.min(500, shown.end + 3));
      expect(r.end - r.first).toBeLessThanOrEqual(3 + 4 + 5 + 3);
      if (ranges.at(-1)?.first !== r.first || ranges.at(-1)?.end !== r.end) ranges.push(r);
    }
    // 500 rows scrolled through: one change every 4 rows, not one a row.
    expect(ranges.length).toBeLessThanOrEqual(500 / 4 + 2);
    expect(at(POOL_PAD + 250 * s)).toEqual({ first: 245, end: 259 });
    expect(at(POOL_PAD + 251 * s)).toEqual(at(POOL_PAD + 250 * s));
    expect(at(POOL_PAD + 252 * s)).toEqual({ first: 249, end: 263 });
    expect(at(0, 0)).toEqual({ first: 0, end: 0 });
    expect(at(0, 7)).toEqual({ first: 0, end: 4 });
    expect(rowRange(0, 0, 1000, L, 3, 4)).toEqual({ first: 0, end: 7 });
  });

  it('a wider grid makes taller rows, so the same offset is fewer rows down and a view holds fewer', () => {
    const wide = poolLayout(408);
    expect(wide.stride).toBeGreaterThan(L.stride);
    const top = POOL_PAD + 100 * L.stride;
    expect(shownRows(top, 600, 1000, L).first).toBe(100);
    expect(shownRows(top, 600, 1000, wide).first).toBe(Math.floor((100 * L.stride + POOL_GAP) / wide.stride));
    const rows = (l: typeof L) => rowRange(top, 600, 1000, l).end - rowRange(top, 600, 1000, l).first;
    expect(rows(wide)).toBeLessThan(rows(L));
  });
});
