// Limits of the timeline's gestures, apart from the components so they can be
// checked on their own.

import { boundIn, boundOut, MAX_STILL_MS, MIN_CLIP_MS } from '../model/clipLimits';
import type { ClipSpan } from '../model/clipLimits';
import { clamp } from '../model/ops';
import type { LaidClip } from '../model/ops';

export { MAX_STILL_MS, MIN_CLIP_MS };
export type TrimBase = ClipSpan;

/**
 * Left edge. A photo keeps its start and changes its hold instead; its out
 * point stays within [in + 100, in + 600000], also after a split gave it an
 * in point above 0.
 */
export function trimLeft(b: TrimBase, v: number): { in_ms?: number; out_ms?: number } {
  if (b.isPhoto) return { out_ms: clamp(b.outMs - (v - b.inMs), b.inMs + MIN_CLIP_MS, b.inMs + MAX_STILL_MS) };
  return { in_ms: boundIn(b, v) };
}

export function trimRight(b: TrimBase, v: number): { out_ms: number } {
  return { out_ms: boundOut(b, v) };
}

/** Where a dragged clip would go: the first clip whose time midpoint lies right of p. */
export function reorderTarget(layout: readonly LaidClip[], p: number, pxPerSec: number): number {
  const k = layout.findIndex((c) => p < ((c.startMs + c.durMs / 2) / 1000) * pxPerSec);
  return k < 0 ? layout.length : k;
}

/** The reorder's (from, to) when released at `target`; null when nothing moves. */
export function reorderMove(dragged: number, target: number): [number, number] | null {
  if (target === dragged) return null;
  const to = target > dragged ? target - 1 : target;
  return to === dragged ? null : [dragged, to];
}

export const MIN_FX_MS = 200;
export const FX_DRAG_THRESHOLD_PX = 4;

export type FxMode = 'slide' | 'trim-left' | 'trim-right';

/** A text clip's patch for a drag of `delta` ms, or null when the move is refused. */
export function fxDrag(mode: FxMode, s0: number, d0: number, delta: number): { start_ms?: number; duration_ms?: number } | null {
  if (mode === 'slide') return { start_ms: Math.max(0, s0 + delta) };
  if (mode === 'trim-right') return { duration_ms: Math.max(MIN_FX_MS, d0 + delta) };
  const s = Math.max(0, s0 + delta);
  const d = d0 - (s - s0);
  return d >= MIN_FX_MS ? { start_ms: s, duration_ms: d } : null;
}
