// What the user chose, held by the clip's identity so that it follows the clip along its track.

import type { Project } from '../../types';
import { findIdentity, identityOf } from './identity';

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
