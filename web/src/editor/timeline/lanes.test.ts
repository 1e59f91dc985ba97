import { describe, expect, it } from 'vitest';
import { assignTextLanes, laneBox, ROWS_ABOVE_TEXT, textRowHeight, timelineHeight } from './lanes';

const clip = (start_ms: number, duration_ms: number) => ({ start_ms, duration_ms });

describe('text lanes', () => {
  it.each([
    ['empty', [], [], 1],
    ['apart and touching share lane 0', [clip(0, 1000), clip(1000, 500), clip(4000, 100)], [0, 0, 0], 1],
    // The demo: a title at 0–4 s and a caption at 1–4 s overprinted in one lane.
    ['the title and the caption over it', [clip(0, 4000), clip(1000, 3000)], [0, 1], 2],
    ['by start time, not track order', [clip(5000, 3000), clip(0, 6000)], [1, 0], 2],
    ['a freed lane is taken again', [clip(0, 3000), clip(1000, 5000), clip(3000, 1000)], [0, 1, 0], 2],
    ['equal starts keep track order', [clip(2000, 1000), clip(2000, 1000), clip(2000, 1000)], [0, 1, 2], 3],
  ])('%s', (_what, track, lanes, count) => {
    expect(assignTextLanes(track)).toEqual({ lane: lanes, count });
  });

  it('as many lanes as clips overlap; the row grows with them and keeps its one-lane look', () => {
    const seven = Array.from({ length: 7 }, (_, i) => clip(i * 10, 10000));
    expect(assignTextLanes(seven)).toEqual({ lane: [0, 1, 2, 3, 4, 5, 6], count: 7 });
    expect(textRowHeight(1)).toBe(36);
    expect(laneBox(0, 1)).toEqual({ top: 4, height: 28 });
    expect([2, 3, 5].map(textRowHeight)).toEqual([56, 82, 134]);
    // Lanes never overlap, and the last ends 4 px above the row's bottom.
    expect(laneBox(1, 2).top).toBeGreaterThanOrEqual(laneBox(0, 2).top + laneBox(0, 2).height);
    expect(laneBox(6, 7).top + laneBox(6, 7).height).toBe(textRowHeight(7) - 4);
  });

  it.each([1, 3, 4, 5, 6, 9])('with %i lanes the panel leaves the zoom control room below the last one', (n) => {
    const h = timelineHeight(textRowHeight(n));
    expect(h).toBeGreaterThanOrEqual(340);
    // The zoom control: 16 px above the panel's bottom and 42 px high.
    const lastLaneBottom = ROWS_ABOVE_TEXT + laneBox(n - 1, n).top + laneBox(n - 1, n).height;
    expect(lastLaneBottom).toBeLessThanOrEqual(h - 16 - 42);
  });
});
