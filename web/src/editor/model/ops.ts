// Every edit of the open project: a pure function from project to a new
// project. The input is never changed, since the undo history keeps earlier
// project objects and takes a result identical to its input as "no change".

import type { FxClip, FxTextPayload, MediaPoolItem, MusicClip, Project, VideoClip } from '../../types';
import { boundTextToFilm, clipAtFilmTime, filmOf, textStartLimit } from './filmTime';
import type { ClipAtTime } from './filmTime';
import { sameAs } from './identity';
import { clamp } from '../../util';
import { DEFAULT_TEXT_FACE, textKind } from './vocabulary';
import type { FxKindName } from './vocabulary';

export type { ClipAtTime as ClipAtPlayhead } from './filmTime';

// Defined once for the whole page; the editor's modules take them from here as well.
export { clamp, fileBaseName } from '../../util';

/** Nearest whole millisecond, halves up (99.5 → 100). */
export const roundMs = (v: number): number => Math.floor(v + 0.5);

export const nowIso = (): string => new Date().toISOString();

/** A clip placed in the film, as far as the timeline's geometry needs it (see filmTime). */
export interface LaidClip {
  clip: VideoClip;
  idx: number;
  startMs: number;
  durMs: number;
}

/** The clip the film shows at the playhead (film time), as the preview and the edits read it. */
export function clipAtPlayhead(p: Project, playheadMs: number): ClipAtTime | null {
  return clipAtFilmTime(filmOf(p), playheadMs);
}

function withVideo(p: Project, video_track: VideoClip[], now: string): Project {
  return { ...p, timeline: { ...p.timeline, video_track }, updated_at: now };
}

function withFx(p: Project, fx_track: FxClip[], now: string): Project {
  return { ...p, timeline: { ...p.timeline, fx_track }, updated_at: now };
}

function withMusic(p: Project, music_track: MusicClip[], now: string): Project {
  return { ...p, timeline: { ...p.timeline, music_track }, updated_at: now };
}

export function findItem(p: Project, mediaId: string): MediaPoolItem | undefined {
  return p.media_pool.find((m) => m.id === mediaId);
}

/** Appends a clip for a pool item; the first clip of a track enters with a hard cut. */
export function appendClip(p: Project, mediaId: string, now = nowIso()): Project {
  const item = findItem(p, mediaId);
  if (!item) return p;
  const track = p.timeline.video_track;
  const clip: VideoClip = {
    media_id: mediaId,
    in_ms: 0,
    out_ms: item.duration_ms,
    transition_in: track.length === 0 ? 'hard_cut' : p.settings.default_transition,
    filter: 'none',
  };
  return withVideo(p, [...track, clip], now);
}

export function splitAtPlayhead(p: Project, playheadMs: number, now = nowIso()): Project {
  const at = clipAtPlayhead(p, playheadMs);
  if (!at || !at.film.inFilm) return p;
  const t = roundMs(at.clip.in_ms + at.withinMs);
  if (t <= at.clip.in_ms || t >= at.clip.out_ms) return p;
  const first: VideoClip = sameAs({ ...at.clip, out_ms: t }, at.clip);
  const second: VideoClip = { ...at.clip, in_ms: t, transition_in: 'hard_cut' };
  const track = [...p.timeline.video_track];
  track.splice(at.idx, 1, first, second);
  return withVideo(p, track, now);
}

/**
 * Removes the film's [markIn, markOut) from the video track: each clip in the film loses the part
 * of its span inside the range; later clips close up. Clips not in the film stay as they are.
 */
export function liftBetweenMarks(
  p: Project,
  markInMs: number | null,
  markOutMs: number | null,
  now = nowIso(),
): Project {
  if (markInMs == null || markOutMs == null || !(markOutMs > markInMs)) return p;
  const a = roundMs(markInMs);
  const b = roundMs(markOutMs);
  const out: VideoClip[] = [];
  let changed = false;
  for (const f of filmOf(p).clips) {
    const { clip } = f;
    const s = f.startMs;
    const e = s + f.durMs;
    const lo = Math.max(s, a);
    const hi = Math.min(e, b);
    if (!f.inFilm || hi <= lo) {
      out.push(clip);
      continue;
    }
    changed = true;
    // The span as played (a held photo plays its still length, a clip at least 33 ms).
    const playedOut = clip.in_ms + f.durMs;
    // The part left at the clip's place stays that clip (for the selection across undo).
    if (lo > s) out.push(sameAs({ ...clip, out_ms: roundMs(clip.in_ms + (lo - s)) }, clip));
    if (hi < e) {
      const tail: VideoClip = { ...clip, in_ms: roundMs(clip.in_ms + (hi - s)), transition_in: 'hard_cut' };
      if (playedOut !== clip.out_ms) tail.out_ms = playedOut;
      out.push(lo > s ? tail : sameAs(tail, clip));
    }
  }
  return changed ? withVideo(p, out, now) : p;
}

export function removeClip(p: Project, i: number, now = nowIso()): Project {
  const track = p.timeline.video_track;
  if (i < 0 || i >= track.length) return p;
  return withVideo(p, track.filter((_, k) => k !== i), now);
}

/** `to` is the index in the list after the clip has been taken out. */
export function reorderClip(p: Project, from: number, to: number, now = nowIso()): Project {
  const track = [...p.timeline.video_track];
  if (from < 0 || from >= track.length || from === to) return p;
  const [clip] = track.splice(from, 1);
  track.splice(clamp(to, 0, track.length), 0, clip);
  return withVideo(p, track, now);
}

const nonNegMs = (v: number): number => Math.max(0, roundMs(v));

// Whether laying `patch` over `item` would change nothing: an edit that changes nothing is no
// step of the history (choosing the transition a clip already has).
function changesNothing(item: object, patch: object): boolean {
  const cur = item as Record<string, unknown>;
  return Object.entries(patch).every(([k, v]) => cur[k] === v || (typeof v === 'object' && v !== null && JSON.stringify(cur[k]) === JSON.stringify(v)));
}

export function updateClip(p: Project, i: number, patch: Partial<VideoClip>, now = nowIso()): Project {
  const track = p.timeline.video_track;
  if (i < 0 || i >= track.length) return p;
  const fixed: Partial<VideoClip> = { ...patch };
  for (const k of ['in_ms', 'out_ms', 'still_duration_ms'] as const) {
    const v = fixed[k];
    if (typeof v === 'number') fixed[k] = nonNegMs(v);
  }
  if (changesNothing(track[i], fixed)) return p;
  const next = [...track];
  next[i] = sameAs({ ...track[i], ...fixed }, track[i]);
  return withVideo(p, next, now);
}

export type { FxKindName };

export function defaultFxDuration(kind: string): number {
  return textKind(kind).durationMs;
}

/** A new text clip's payload; `face` is the font slug it takes (one the font picker offers). */
export function defaultFxPayload(kind: string, face = DEFAULT_TEXT_FACE): FxTextPayload {
  const { text, ...rest } = textKind(kind).payload;
  return { text, font_slug: face, ...rest };
}

export function addFx(p: Project, kind: string, playheadMs: number, now = nowIso(), face?: string): Project {
  const clip: FxClip = {
    kind,
    start_ms: Math.max(0, roundMs(playheadMs)),
    duration_ms: defaultFxDuration(kind),
    payload: defaultFxPayload(kind, face),
  };
  return withFx(p, [...p.timeline.fx_track, clip], now);
}

/** A text clip added at the playhead, kept inside the film: it starts by 100 ms before the end and ends with it. */
export function addFxInFilm(p: Project, kind: string, playheadMs: number, now = nowIso(), face?: string): Project {
  const total = filmOf(p).totalMs;
  const next = addFx(p, kind, Math.min(playheadMs, textStartLimit(total)), now, face);
  const track = next.timeline.fx_track;
  const added = track[track.length - 1];
  const bound = boundTextToFilm({ duration_ms: added.duration_ms }, added, total);
  if (bound.duration_ms === added.duration_ms) return next;
  return withFx(next, [...track.slice(0, -1), { ...added, ...bound }], now);
}

/**
 * `updateFx` with the start and length kept inside the film (the text panel and the text row):
 * a clip moved near the film's end has its length cut so it ends with the film.
 */
export function updateFxInFilm(p: Project, i: number, patch: Partial<FxClip>, now = nowIso()): Project {
  const clip = p.timeline.fx_track[i];
  const moved = typeof patch.start_ms === 'number' && typeof patch.duration_ms !== 'number' && clip ? { ...patch, duration_ms: clip.duration_ms } : patch;
  const bound = boundTextToFilm(moved, clip, filmOf(p).totalMs);
  // A length the move leaves as it was stays out of the patch.
  if (moved !== patch && bound.duration_ms === clip?.duration_ms) delete bound.duration_ms;
  return updateFx(p, i, bound, now);
}

export function updateFx(p: Project, i: number, patch: Partial<FxClip>, now = nowIso()): Project {
  const track = p.timeline.fx_track;
  if (i < 0 || i >= track.length) return p;
  const fixed: Partial<FxClip> = { ...patch };
  if (typeof fixed.start_ms === 'number') fixed.start_ms = Math.max(0, roundMs(fixed.start_ms));
  if (typeof fixed.duration_ms === 'number') fixed.duration_ms = Math.max(200, roundMs(fixed.duration_ms));
  if (changesNothing(track[i], fixed)) return p;
  const next = [...track];
  next[i] = sameAs({ ...track[i], ...fixed }, track[i]);
  return withFx(p, next, now);
}

export function removeFx(p: Project, i: number, now = nowIso()): Project {
  const track = p.timeline.fx_track;
  if (i < 0 || i >= track.length) return p;
  return withFx(p, track.filter((_, k) => k !== i), now);
}

// New music keeps the level and fades the user set on the clip it replaces.
function carriedMusic(p: Project): Pick<MusicClip, 'volume_db' | 'fade_in_ms' | 'fade_out_ms'> {
  const old = p.timeline.music_track[0];
  const kept: Pick<MusicClip, 'volume_db' | 'fade_in_ms' | 'fade_out_ms'> = { volume_db: old?.volume_db ?? 0 };
  if (old?.fade_in_ms != null) kept.fade_in_ms = old.fade_in_ms;
  if (old?.fade_out_ms != null) kept.fade_out_ms = old.fade_out_ms;
  return kept;
}

// The music track as `clip` alone; the same project when it already is just that.
function musicAlone(p: Project, clip: MusicClip, now: string): Project {
  const t = p.timeline.music_track;
  if (t.length === 1 && JSON.stringify(t[0]) === JSON.stringify(clip)) return p;
  return withMusic(p, [clip], now);
}

export function setMusicBed(p: Project, bedId: string, now = nowIso()): Project {
  return musicAlone(p, { bed_id: bedId, start_ms: 0, ...carriedMusic(p) }, now);
}

export function setMusicFromMedia(p: Project, mediaId: string, now = nowIso()): Project {
  const item = findItem(p, mediaId);
  if (!item || item.kind !== 'audio') return p;
  return musicAlone(p, { media_id: mediaId, start_ms: 0, ...carriedMusic(p) }, now);
}

export function updateMusic(p: Project, patch: Partial<MusicClip>, now = nowIso()): Project {
  const first = p.timeline.music_track[0];
  if (!first || (p.timeline.music_track.length === 1 && changesNothing(first, patch))) return p;
  return withMusic(p, [{ ...first, ...patch }], now);
}

export function appendPoolItems(p: Project, items: MediaPoolItem[], now = nowIso()): Project {
  if (items.length === 0) return p;
  return { ...p, media_pool: [...p.media_pool, ...items], updated_at: now };
}

/**
 * `after` with its text kept in a film that `after` made shorter than `before`: each text clip
 * running past the new end keeps its length and is moved to end with the film (or to start at 0
 * when the film is shorter than it). A film left empty moves nothing, so text keeps its times for
 * the clips that come next.
 */
export function keepTextInFilm(before: Project, after: Project): Project {
  if (after === before || after.timeline.fx_track.length === 0) return after;
  if (after.timeline.video_track === before.timeline.video_track && after.media_pool === before.media_pool && after.settings === before.settings) return after;
  const total = filmOf(after).totalMs;
  if (total <= 0 || total >= filmOf(before).totalMs) return after;
  let changed = false;
  const fx_track = after.timeline.fx_track.map((clip) => {
    if (clip.start_ms + clip.duration_ms <= total) return clip;
    const start_ms = Math.max(0, total - clip.duration_ms);
    if (start_ms === clip.start_ms) return clip;
    changed = true;
    return sameAs({ ...clip, start_ms }, clip);
  });
  return changed ? { ...after, timeline: { ...after.timeline, fx_track } } : after;
}
