import { describe, expect, it } from 'vitest';
import { assignTextLanes, laneBox, textRowHeight } from './lanes';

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

  it('beyond the last lane, clips share it; the row grows with the lanes and keeps its one-lane look', () => {
    const seven = Array.from({ length: 7 }, (_, i) => clip(i * 10, 10000));
    expect(assignTextLanes(seven)).toEqual({ lane: [0, 1, 2, 3, 4, 4, 4], count: 5 });
    expect(textRowHeight(1)).toBe(36);
    expect(laneBox(0, 1)).toEqual({ top: 4, height: 28 });
    expect([2, 3, 5].map(textRowHeight)).toEqual([56, 82, 134]);
    // Lanes never overlap, and the last ends 4 px above the row's bottom.
    expect(laneBox(1, 2).top).toBeGreaterThanOrEqual(laneBox(0, 2).top + laneBox(0, 2).height);
    expect(laneBox(4, 5).top + laneBox(4, 5).height).toBe(textRowHeight(5) - 4);
  });
});
