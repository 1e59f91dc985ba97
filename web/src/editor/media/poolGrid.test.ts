import { describe, expect, it } from 'vitest';
import { CAPTION_H, POOL_GAP, POOL_PAD, contentHeight, poolLayout, rowCount, rowRange, tileOrigin } from './poolGrid';

// A grid whose content box is 2 × 100 + 8 wide: tiles of 100, pictures of 98 × 55.125.
const L = poolLayout(208);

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

  const s = L.stride;
  it.each([
    // scrollTop, view height, items, overscan, [first, end)
    ['the top, view of 3 rows', 0, POOL_PAD + 3 * s - POOL_GAP, 1000, 0, [0, 3]],
    ['the top with overscan', 0, POOL_PAD + 3 * s - POOL_GAP, 1000, 2, [0, 5]],
    // Row 10's tile ends exactly at the view's top: it no longer shows.
    ['a row whose tile ends at the top edge', POOL_PAD + 11 * s - POOL_GAP, s, 1000, 0, [11, 12]],
    ['one pixel of a row above', POOL_PAD + 11 * s - POOL_GAP - 1, s, 1000, 0, [10, 12]],
    ['the middle with overscan', POOL_PAD + 250 * s, 4 * s, 1000, 3, [247, 257]],
    ['the end, clamped to the last row', POOL_PAD + 498 * s, 4 * s, 1000, 3, [495, 500]],
    ['past the end (a shrunk pool)', 1e6, 4 * s, 1000, 3, [500, 500]],
    ['no items', 0, 800, 0, 3, [0, 0]],
    ['one item', 0, 800, 1, 3, [0, 1]],
    ['an odd count ends on a half row', 0, 800, 7, 3, [0, 4]],
    ['an unmeasured view still mounts the overscan', 0, 0, 1000, 3, [0, 3]],
  ])('%s', (_what, scrollTop, viewH, items, overscan, [first, end]) => {
    expect(rowRange(scrollTop, viewH, items, L, overscan)).toEqual({ first, end });
  });

  it('a wider grid makes taller rows, so the same offset is fewer rows down', () => {
    const wide = poolLayout(408);
    expect(wide.stride).toBeGreaterThan(L.stride);
    const at = POOL_PAD + 100 * L.stride;
    expect(rowRange(at, 600, 1000, L, 0).first).toBe(100);
    expect(rowRange(at, 600, 1000, wide, 0).first).toBe(Math.floor((100 * L.stride + POOL_GAP) / wide.stride));
    expect(rowRange(at, 600, 1000, wide, 0).end - rowRange(at, 600, 1000, wide, 0).first).toBeLessThan(
      rowRange(at, 600, 1000, L, 0).end - rowRange(at, 600, 1000, L, 0).first,
    );
  });
});
