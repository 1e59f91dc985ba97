// Lanes of the Text row: text clips may overlap in time, and each one that overlaps another is
// drawn in a lane of its own so that every label reads.

import { ROWS, RULER_H } from './rows';

/** Height of the Text row with one lane (each block 4 px from its edges). */
export const TEXT_ROW_H = 36;
/** With more lanes: each block is this high, with this gap above it and below the last. */
export const TEXT_LANE_BLOCK_H = 22;
export const TEXT_LANE_GAP = 4;

export interface TextLanes {
  /** The lane of each clip, by its index in the track. */
  lane: number[];
  /** Lanes in use (1 for an empty or non-overlapping track). */
  count: number;
}

/**
 * Greedy by start time (ties in track order): each clip takes the first lane whose clips have all
 * ended by its start, else a new lane, so as many lanes as clips overlap. Clips that only touch
 * share a lane.
 */
export function assignTextLanes(track: readonly { start_ms: number; duration_ms: number }[]): TextLanes {
  const order = track.map((_, i) => i).sort((a, b) => track[a].start_ms - track[b].start_ms || a - b);
  const ends: number[] = [];
  const lane = new Array<number>(track.length).fill(0);
  for (const i of order) {
    const { start_ms: start, duration_ms: dur } = track[i];
    let k = ends.findIndex((end) => end <= start);
    if (k < 0) {
      k = ends.length;
      ends.push(0);
    }
    ends[k] = Math.max(ends[k], start + dur);
    lane[i] = k;
  }
  return { lane, count: Math.max(1, ends.length) };
}

export function textRowHeight(count: number): number {
  return count <= 1 ? TEXT_ROW_H : TEXT_LANE_GAP + count * (TEXT_LANE_BLOCK_H + TEXT_LANE_GAP);
}

/** Where a block of that lane sits in the row: its top and height in pixels. */
export function laneBox(lane: number, count: number): { top: number; height: number } {
  if (count <= 1) return { top: 4, height: TEXT_ROW_H - 8 };
  return { top: TEXT_LANE_GAP + lane * (TEXT_LANE_BLOCK_H + TEXT_LANE_GAP), height: TEXT_LANE_BLOCK_H };
}

/** The panel's height with its usual rows. */
export const TIMELINE_MIN_H = 340;
/** Height of the rows above the Text row (the ruler, Video, Audio and Music). */
export const ROWS_ABOVE_TEXT = RULER_H + ROWS.video + ROWS.audio + ROWS.music;
/**
 * Room kept below the Text row for the zoom control floating at the panel's bottom right
 * (16 px from the edge, 42 px high) with a little air, so that it lies over no lane.
 */
export const ZOOM_BAND = 62;

/** The panel's height for a Text row of that height: it grows so that every lane shows. */
export function timelineHeight(textRowH: number): number {
  return Math.max(TIMELINE_MIN_H, ROWS_ABOVE_TEXT + textRowH + ZOOM_BAND);
}
