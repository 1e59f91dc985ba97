// Film time: where each clip of the video track lies in the rendered film. The render is the truth
// and this mirrors its arithmetic step by step, in single precision where it uses single precision,
// so that the editor and the export agree to the millisecond (tests/fixtures/film_time.json holds
// the table both sides are checked against).
//
// A clip joined by a timed transition starts the join's overlap, min(600 ms, the two clips'
// lengths), before the clip it follows ends; every other value of `transition_in` is a hard cut.
// A clip whose media item is not in the pool is left out of the film: it takes no time and sits,
// of no length, where the film has got to.

import type { FxClip, MediaPoolItem, Project, VideoClip } from '../../types';
import { TIMED_TRANSITIONS } from './vocabulary';

const f32 = Math.fround;

export { TIMED_TRANSITIONS };

/** Whether the render blends this `transition_in` over an overlap; anything else is a hard cut. */
export function isTimedTransition(t: string | null | undefined): t is string {
  return t != null && TIMED_TRANSITIONS.includes(t);
}

export interface FilmClip {
  idx: number;
  clip: VideoClip;
  item: MediaPoolItem | undefined;
  /** False when the clip's media item is not in the pool: the render leaves it out. */
  inFilm: boolean;
  /** Film start and end in whole milliseconds (both the film position for a clip not in the film). */
  startMs: number;
  endMs: number;
  /** How long the clip plays (whole ms; 0 when not in the film). */
  durMs: number;
  /** The timed transition joining it to the clip before it in the film, or null (a cut, or the first). */
  join: string | null;
  /** The overlap of that join in ms, from `startMs` (0 without a join). */
  joinMs: number;
  /** Where the preview shows this clip: from the middle of its incoming join to the middle of the next. */
  showFromMs: number;
  showToMs: number;
}

export interface Film {
  clips: FilmClip[];
  /** The clips in the film, in order. */
  shown: FilmClip[];
  /** The film's length: the render's `total_ms`. */
  totalMs: number;
}

/** Seconds (single precision) to whole milliseconds, as the render reports its length. */
function toMs(s: number): number {
  const ms = f32(s * 1000);
  return ms > 0 ? Math.trunc(ms) : 0;
}

/** How long a clip plays, in ms: its trimmed span (a photo without one holds for its still length), at least 33. */
export function segmentLengthMs(clip: VideoClip, item: MediaPoolItem, stillDurationMs: number): number {
  let len: number;
  if (item.kind === 'photo') len = clip.out_ms > clip.in_ms ? clip.out_ms - clip.in_ms : clip.still_duration_ms ?? stillDurationMs;
  else len = clip.out_ms >= clip.in_ms ? clip.out_ms - clip.in_ms : 0;
  return Math.max(len, 33);
}

type FilmInput = Pick<Project, 'media_pool'> & { timeline: Pick<Project['timeline'], 'video_track'>; settings: Pick<Project['settings'], 'still_duration_ms'> };

export function computeFilm(p: FilmInput): Film {
  const byId = new Map<string, MediaPoolItem>();
  for (const m of p.media_pool) if (!byId.has(m.id)) byId.set(m.id, m);
  const still = p.settings.still_duration_ms;
  const clips: FilmClip[] = [];
  const shown: FilmClip[] = [];
  let L = 0;
  let prev = 0;
  for (let idx = 0; idx < p.timeline.video_track.length; idx++) {
    const clip = p.timeline.video_track[idx];
    const item = byId.get(clip.media_id);
    if (!item) {
      const at = toMs(L);
      clips.push({ idx, clip, item, inFilm: false, startMs: at, endMs: at, durMs: 0, join: null, joinMs: 0, showFromMs: at, showToMs: at });
      continue;
    }
    const first = shown.length === 0;
    const lenMs = segmentLengthMs(clip, item, still);
    const dur = f32(f32(lenMs) / 1000);
    const join = !first && isTimedTransition(clip.transition_in) ? clip.transition_in : null;
    const d = join ? Math.min(f32(0.6), prev, dur) : 0;
    const startMs = first ? 0 : toMs(f32(L - d));
    L = first ? dur : f32(L + f32(dur - d));
    const endMs = toMs(L);
    const fc: FilmClip = { idx, clip, item, inFilm: true, startMs, endMs, durMs: lenMs, join, joinMs: 0, showFromMs: 0, showToMs: 0 };
    if (!first) {
      const before = shown[shown.length - 1];
      fc.joinMs = join ? Math.max(0, before.endMs - startMs) : 0;
      // The preview changes pictures in the middle of the overlap; the spans never go back.
      const cut = Math.max(before.showFromMs, startMs + fc.joinMs / 2);
      before.showToMs = cut;
      fc.showFromMs = cut;
    }
    clips.push(fc);
    shown.push(fc);
    prev = dur;
  }
  const totalMs = toMs(L);
  if (shown.length) shown[shown.length - 1].showToMs = totalMs;
  return { clips, shown, totalMs };
}

// Every reader asks for the film of the same project many times a frame: keep the last ones.
const cache = new WeakMap<readonly VideoClip[], { pool: readonly MediaPoolItem[]; still: number; film: Film }>();

/** The film of a project: every clip's place and the total, by the render's rule. */
export function filmOf(p: FilmInput): Film {
  const track = p.timeline.video_track;
  const hit = cache.get(track);
  if (hit && hit.pool === p.media_pool && hit.still === p.settings.still_duration_ms) return hit.film;
  const film = computeFilm(p);
  cache.set(track, { pool: p.media_pool, still: p.settings.still_duration_ms, film });
  return film;
}

export interface ClipAtTime {
  idx: number;
  clip: VideoClip;
  film: FilmClip;
  startMs: number;
  durMs: number;
  /** Time into the clip (clamped to its length) and the matching position in its source. */
  withinMs: number;
  sourceMs: number;
}

/**
 * The clip the film shows at `ms`: in an overlap the outgoing clip until the join's middle, the
 * incoming one after it. Past the end, the last clip at its end. With no clip in the film, the last
 * clip of the track (so the preview can say its media is missing); with an empty track, none.
 */
export function clipAtFilmTime(film: Film, ms: number): ClipAtTime | null {
  const s = film.shown;
  if (s.length === 0) {
    const last = film.clips[film.clips.length - 1];
    return last ? { idx: last.idx, clip: last.clip, film: last, startMs: last.startMs, durMs: 0, withinMs: 0, sourceMs: last.clip.in_ms } : null;
  }
  // The last clip whose shown span starts at or before ms: a clip whose span is empty (shorter
  // than its two joins) shares its start with the clip after it, which wins.
  let lo = 0;
  let hi = s.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (s[mid].showFromMs <= ms) lo = mid;
    else hi = mid - 1;
  }
  const f = s[lo];
  const withinMs = Math.max(0, Math.min(f.durMs, ms - f.startMs));
  return { idx: f.idx, clip: f.clip, film: f, startMs: f.startMs, durMs: f.durMs, withinMs, sourceMs: f.clip.in_ms + withinMs };
}

/** The clip the film shows after `c`, or none. */
export function nextShown(film: Film, c: FilmClip): FilmClip | null {
  const i = film.shown.indexOf(c);
  return i >= 0 && i + 1 < film.shown.length ? film.shown[i + 1] : null;
}

/** The latest start a text clip may take: 100 ms before the film's end (0 for an empty film). */
export const textStartLimit = (totalMs: number): number => Math.max(0, totalMs - 100);

/**
 * A text clip's start and length kept in the film: a start at most `textStartLimit`, a length
 * (when one is set) cut at the film's end but never under 200 ms. An empty film bounds no length.
 */
export function boundTextToFilm(patch: Partial<FxClip>, clip: FxClip | undefined, totalMs: number): Partial<FxClip> {
  const out = { ...patch };
  if (typeof out.start_ms === 'number') out.start_ms = Math.max(0, Math.min(textStartLimit(totalMs), out.start_ms));
  if (typeof out.duration_ms === 'number' && totalMs > 0) {
    const start = out.start_ms ?? clip?.start_ms ?? 0;
    out.duration_ms = Math.max(200, Math.min(out.duration_ms, totalMs - start));
  }
  return out;
}

/** Where a text clip stands against the film: inside it, running past its end, or wholly after it. */
export function textPlacement(clip: Pick<FxClip, 'start_ms' | 'duration_ms'>, totalMs: number): 'inside' | 'past-end' | 'outside' {
  if (clip.start_ms >= totalMs) return 'outside';
  return clip.start_ms + clip.duration_ms > totalMs ? 'past-end' : 'inside';
}
