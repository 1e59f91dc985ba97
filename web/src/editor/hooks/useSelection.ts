import { useCallback, useState } from 'react';
import type { Project } from '../../types';
import { findIdentity, identityOf } from '../model/identity';

/**
 * What the user chose: one clip of the video track or one item of the text track, or nothing.
 * Held by the clip's identity, not its index, so that it stays on that clip while a split, a
 * delete, a reorder, undo or redo moves it along the track.
 */
export type Chosen = { track: 'clip' | 'fx'; id: number } | null;

/** The chosen clip as indices of a project's tracks; at most one of them is set. */
export interface Selection {
  clip: number | null;
  fx: number | null;
}

export const NOTHING: Selection = { clip: null, fx: null };

/** Where the chosen clip stands in `p`: nothing when it is no longer on its track. */
export function selectionIn(p: Project, chosen: Chosen): Selection {
  if (!chosen) return NOTHING;
  const track = chosen.track === 'clip' ? p.timeline.video_track : p.timeline.fx_track;
  const i = findIdentity(track, chosen.id);
  if (i === null) return NOTHING;
  return chosen.track === 'clip' ? { clip: i, fx: null } : { clip: null, fx: i };
}

/** The clip at index `i` of a track of `p`, as a choice (nothing for no index or none there). */
export function choose(p: Project, track: 'clip' | 'fx', i: number | null): Chosen {
  if (i == null) return null;
  const item = (track === 'clip' ? p.timeline.video_track : p.timeline.fx_track)[i];
  return item ? { track, id: identityOf(item) } : null;
}

/**
 * The editor's selection, kept in one place. `latest` is the project as of now: an index given
 * right after an edit names a clip of the edited project.
 */
export function useSelection(latest: () => Project) {
  const [chosen, setChosen] = useState<Chosen>(null);
  const set = useCallback((c: Chosen) => setChosen((old) => (old?.track === c?.track && old?.id === c?.id ? old : c)), []);
  // Choosing on one track lets go of the other: only one thing looks selected. Letting go (no
  // index) lets go of that track's choice only.
  const pick = useCallback(
    (track: 'clip' | 'fx', i: number | null) => (i == null ? setChosen((c) => (c?.track === track ? null : c)) : set(choose(latest(), track, i))),
    [latest, set],
  );
  const selectClip = useCallback((i: number | null) => pick('clip', i), [pick]);
  const selectFx = useCallback((i: number | null) => pick('fx', i), [pick]);
  const clear = useCallback(() => set(null), [set]);
  /** Lets go of a choice whose clip has left the project (after undo or redo). */
  const keepIfThere = useCallback(() => setChosen((c) => (selectionIn(latest(), c) === NOTHING ? null : c)), [latest]);
  return { chosen, selectClip, selectFx, clear, keepIfThere };
}
