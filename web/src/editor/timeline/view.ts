// Where the timeline's view goes: zooming around a point, the wheel's zoom steps,
// and following the playhead in play. Pure, so they can be checked on their own.

/** One wheel notch zooms by this much at most. */
export const WHEEL_ZOOM_STEP = 1.25;
/** The travel of one wheel notch in pixels (the web view's line is 40 px, a notch is one line). */
export const WHEEL_NOTCH_PX = 40;

/** A wheel event's travel in pixels, whatever unit it came in. */
export function wheelPixels(delta: number, deltaMode: number): number {
  return deltaMode === 1 ? delta * WHEEL_NOTCH_PX : deltaMode === 2 ? delta * 800 : delta;
}

/**
 * What a plain wheel scrolls, in pixels: rows that overflow the panel scroll up and down with it
 * and sideways with Shift held; rows that fit leave the whole wheel to the sideways scroll.
 */
export function wheelScroll(e: { deltaX: number; deltaY: number; deltaMode: number; shiftKey: boolean }, rowsOverflow: boolean): { dx: number; dy: number } {
  const x = wheelPixels(e.deltaX, e.deltaMode);
  const y = wheelPixels(e.deltaY, e.deltaMode);
  if (rowsOverflow && !e.shiftKey) return { dx: x, dy: y };
  return { dx: x + y, dy: 0 };
}

/** Ctrl+wheel: above 1 for a wheel turned away from the user, at most one step per event. */
export function wheelZoomFactor(deltaY: number, deltaMode = 0): number {
  const notches = Math.max(-1, Math.min(1, wheelPixels(deltaY, deltaMode) / WHEEL_NOTCH_PX));
  return Math.pow(WHEEL_ZOOM_STEP, -notches);
}

/** The scroll offset that keeps time `anchorMs` at `anchorX` px from the view's left edge. */
export function anchoredScroll(anchorMs: number, anchorX: number, pxPerSec: number, contentW: number, viewW: number): number {
  const want = (anchorMs / 1000) * pxPerSec - anchorX;
  return Math.max(0, Math.min(Math.max(0, contentW - viewW), want));
}

/** The zoom's anchor for buttons and keys: the playhead where it is in view, else the view's middle. */
export function playheadAnchorX(playheadMs: number, pxPerSec: number, scrollLeft: number, viewW: number): number {
  const x = (playheadMs / 1000) * pxPerSec - scrollLeft;
  return x >= 0 && x <= viewW ? x : viewW / 2;
}

/** Margin kept left of the playhead when the view turns a page. */
export const FOLLOW_MARGIN_PX = 24;

/**
 * Following the playhead in play, page by page: the view stays put while the
 * playhead is in it and turns to the next page (the playhead near its left) when
 * the playhead reaches its right edge or stands left of it. Null when it stays.
 */
export function followScroll(playheadX: number, scrollLeft: number, viewW: number, contentW: number): number | null {
  if (playheadX >= scrollLeft && playheadX < scrollLeft + viewW - FOLLOW_MARGIN_PX) return null;
  const next = Math.max(0, Math.min(Math.max(0, contentW - viewW), playheadX - FOLLOW_MARGIN_PX));
  return Math.abs(next - scrollLeft) < 1 ? null : next;
}
