// How far a video clip's in and out points may go, for every place that sets them: the
// timeline's trim handles and the inspector's number fields.

import { clamp } from '../../util';

/** A clip keeps at least this much of its source. */
export const MIN_CLIP_MS = 100;
/** A held photo runs at most this long. */
export const MAX_STILL_MS = 600_000;

export interface ClipSpan {
  inMs: number;
  outMs: number;
  isPhoto: boolean;
  /** The pool item's duration; null when the item has left the pool. */
  sourceDurationMs: number | null;
}

/** The in point's range: from the source's start to 100 ms before the out point. */
export function inLimits(c: ClipSpan): [number, number] {
  return [0, c.outMs - MIN_CLIP_MS];
}

/**
 * The out point's range: from 100 ms after the in point to the source's end; a photo holds up
 * to ten minutes after its in point; without its media there is no top.
 */
export function outLimits(c: Pick<ClipSpan, 'inMs' | 'isPhoto' | 'sourceDurationMs'>): [number, number] {
  const lo = c.inMs + MIN_CLIP_MS;
  if (c.isPhoto) return [lo, c.inMs + MAX_STILL_MS];
  return [lo, c.sourceDurationMs ?? Number.POSITIVE_INFINITY];
}

/** An in point brought inside its range (the lower limit wins when the range is empty). */
export const boundIn = (c: ClipSpan, v: number): number => clamp(v, ...inLimits(c));

export const boundOut = (c: Pick<ClipSpan, 'inMs' | 'isPhoto' | 'sourceDurationMs'>, v: number): number => clamp(v, ...outLimits(c));
