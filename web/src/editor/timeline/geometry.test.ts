import { describe, expect, it } from 'vitest';
import { filmOf } from '../model/filmTime';
import { clip, item, project } from '../test/fixtures';
import { contentWidth, formatRulerLabel, rulerTicks } from './ruler';
import { fxDrag, reorderMove, reorderTarget, trimLeft, trimRight } from './trim';
import { placeMenu } from './menus';
import { anchoredScroll, FOLLOW_MARGIN_PX, followScroll, playheadAnchorX, wheelScroll } from './view';

describe('rulerTicks', () => {
  const labels = (w: number, px: number) => rulerTicks(w, px).filter((t) => t.major).map((t) => t.label);
  it.each([
    [8, 10, 2],
    [16, 5, 1],
    [39, 5, 1],
    [40, 2, 1],
    [79, 2, 1],
    [80, 1, 1],
    [240, 1, 1],
  ])('at %s px/s: labels every %s s, ticks every %s s', (px, major, minor) => {
    const ticks = rulerTicks(1200, px);
    expect(ticks[1].t).toBe(minor);
    expect(ticks.find((t) => t.t > 0 && t.major)!.t).toBe(major);
  });
  it('an empty timeline at 40 px/s labels 0s … 30s', () => {
    expect(labels(1200, 40)).toEqual(Array.from({ length: 16 }, (_, i) => `${i * 2}s`));
  });
  it('makes only the ticks of the visible range', () => {
    const ticks = rulerTicks(1_000_000, 40, 40_000, 41_200);
    expect(ticks[0].t).toBe(1000);
    expect(ticks.at(-1)!.t).toBe(1030);
  });
  it.each([
    [0, '0s'],
    [58, '58s'],
    [60, '1:00'],
    [150, '2:30'],
    [600, '10:00'],
  ])('formatRulerLabel(%s) = %s', (t, want) => expect(formatRulerLabel(t)).toBe(want));
  it('content width keeps 400 px after the end, at least 1200', () => {
    expect(contentWidth(0, 40)).toBe(1200);
    expect(contentWidth(95000, 40)).toBe(4200);
  });
});

describe('trim rules', () => {
  const video = { inMs: 0, outMs: 5000, isPhoto: false, sourceDurationMs: 5000 };
  const photo = { inMs: 0, outMs: 2500, isPhoto: true, sourceDurationMs: 2500 };
  const splitPhoto = { inMs: 1000, outMs: 2500, isPhoto: true, sourceDurationMs: 2500 };
  const missing = { inMs: 0, outMs: 3000, isPhoto: false, sourceDurationMs: null };
  it.each([
    ['video left edge 10 s right keeps 100 ms', trimLeft(video, 10000), { in_ms: 4900 }],
    ['video left edge past 0', trimLeft(video, -300), { in_ms: 0 }],
    ['video right edge past the source end', trimRight(video, 6000), { out_ms: 5000 }],
    ['photo left edge 2 s right shortens the hold', trimLeft(photo, 2000), { out_ms: 500 }],
    ['photo right edge past 10 min', trimRight(photo, 900000), { out_ms: 600000 }],
    ['split photo: left edge cannot cross the in point', trimLeft(splitPhoto, 99999), { out_ms: 1100 }],
    ['split photo: right edge cannot go below the in point', trimRight(splitPhoto, 0), { out_ms: 1100 }],
    ['split photo: hold capped at 10 min after its in point', trimRight(splitPhoto, 700000), { out_ms: 601000 }],
    ['split photo: left edge lengthening capped too', trimLeft(splitPhoto, -900000), { out_ms: 601000 }],
    ['missing item lengthens without limit', trimRight(missing, 1e7), { out_ms: 1e7 }],
  ])('%s', (_, got, want) => expect(got).toEqual(want));
});

describe('reorder targets', () => {
  const layout = filmOf(project({ media_pool: [item('A', 'video'), item('B', 'video'), item('C', 'video')] }, { video_track: [clip('A', 0, 3000), clip('B', 0, 500), clip('C', 0, 3000)] })).clips;
  it.each([
    [0, 0],
    [59, 0],
    [61, 1],
    [129, 1],
    [131, 2],
    [999, 3],
  ])('pointer at %s px → target %s', (p, want) => expect(reorderTarget(layout, p, 40)).toBe(want));
  it.each([
    [0, 2, [0, 1]],
    [0, 3, [0, 2]],
    [0, 1, null],
    [2, 0, [2, 0]],
    [1, 1, null],
  ])('dragged %s released at %s', (d, t, want) => expect(reorderMove(d, t)).toEqual(want));
});

describe('text clip drags', () => {
  it.each([
    ['slide left past 0 stops at 0', fxDrag('slide', 1000, 3000, -5000), { start_ms: 0 }],
    ['trim-left beyond 2800 ms is refused', fxDrag('trim-left', 1000, 3000, 2900), null],
    ['trim-left at the floor', fxDrag('trim-left', 1000, 3000, 2800), { start_ms: 3800, duration_ms: 200 }],
    ['trim-left past 0 keeps the end', fxDrag('trim-left', 1000, 3000, -2000), { start_ms: 0, duration_ms: 4000 }],
    ['trim-right inward stops at 200', fxDrag('trim-right', 1000, 3000, -9000), { duration_ms: 200 }],
  ])('%s', (_, got, want) => expect(got).toEqual(want));
});

describe('placeMenu', () => {
  const win = { w: 1000, h: 800 };
  const size = { w: 200, h: 180 };
  it.each([
    ['room right and below', { x: 100, y: 100 }, { left: 100, top: 100 }],
    ['too near the bottom: upward, its bottom at the point', { x: 100, y: 700 }, { left: 100, top: 520 }],
    ['too near the bottom with a badge: above the badge', { x: 100, y: 700, above: 680 }, { left: 100, top: 500 }],
    ['too near the right: leftward, its right edge at the point', { x: 900, y: 100 }, { left: 700, top: 100 }],
    ['too near the right with a badge: ending at the badge', { x: 900, y: 100, right: 930 }, { left: 730, top: 100 }],
    ['a corner: both', { x: 950, y: 790 }, { left: 750, top: 610 }],
    ['no room above either: kept on the window', { x: 10, y: 100 }, { left: 10, top: 100 }],
  ])('%s', (_, anchor, want) => expect(placeMenu(anchor, size, win)).toEqual(want));
  it('a window smaller than the menu keeps its top-left corner on the window', () => {
    expect(placeMenu({ x: 50, y: 50 }, size, { w: 150, h: 150 })).toEqual({ left: 0, top: 0 });
  });
});

describe('zoom anchor and follow', () => {
  it.each([
    // time 10 s at 100 px from the view's left, zoomed from 40 to 60 px/s: 600 − 100
    [10000, 100, 60, 500],
    [10000, 100, 27, 170],
    // never before the start nor past the end of the content (3000 px wide, view 1000)
    [1000, 500, 40, 0],
    [60000, 0, 60, 2000],
  ])('time %s ms at x %s, at %s px/s: scroll %s', (ms, x, px, want) => expect(anchoredScroll(ms, x, px, 3000, 1000)).toBe(want));
  it.each([
    ['in view: where it is', 5000, 100, 1000, 100],
    ['left of the view: the middle', 1000, 100, 1000, 500],
    ['right of the view: the middle', 40000, 100, 1000, 500],
  ])('the playhead anchor, %s', (_, ms, scroll, vw, want) => expect(playheadAnchorX(ms, 40, scroll, vw)).toBe(want));
  it.each([
    ['inside the view: stays', 500, 0, null],
    ['at the right edge: the next page', 1000 - FOLLOW_MARGIN_PX, 0, 1000 - 2 * FOLLOW_MARGIN_PX],
    ['left of the view (a seek back): its page', 100, 2000, 100 - FOLLOW_MARGIN_PX],
    ['near the end: the last page', 4900, 3500, 4000],
  ])('following the playhead, %s', (_, x, scroll, want) => expect(followScroll(x, scroll, 1000, 5000)).toBe(want));
});

describe('the plain wheel over the rows', () => {
  // [case, deltaX, deltaY, shift, rows overflow, scroll]
  it.each([
    ['rows that fit: the wheel scrolls sideways', 0, 100, false, false, { dx: 100, dy: 0 }],
    ['rows that overflow: the wheel scrolls them up and down', 0, 100, false, true, { dx: 0, dy: 100 }],
    ['rows that overflow: Shift+wheel scrolls sideways', 0, 100, true, true, { dx: 100, dy: 0 }],
    ['a sideways swipe over overflowing rows scrolls sideways', 40, 0, false, true, { dx: 40, dy: 0 }],
    ['a notch counted in lines', 0, 3, false, true, { dx: 0, dy: 120 }],
  ] as const)('%s', (_, deltaX, deltaY, shiftKey, overflow, want) => {
    expect(wheelScroll({ deltaX, deltaY, deltaMode: _.includes('lines') ? 1 : 0, shiftKey }, overflow)).toEqual(want);
  });
});
