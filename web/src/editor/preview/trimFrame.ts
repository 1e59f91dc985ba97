// While a video clip's edge is dragged the preview shows that edge rather than the playhead:
// the trimmed clip's new first frame for its in handle, its new last frame for its out handle.
// It is the trimmed clip itself, at its own source time, even where the film would show the
// clip it joins there (an overlap shows the outgoing clip until the join's middle).

import type { MediaPoolItem, Project, VideoClip } from '../../types';
import type { Draft } from '../model/draft';

export interface TrimFrame {
  idx: number;
  /** The clip as the drag has it so far. */
  clip: VideoClip;
  /** Undefined when the clip's media has left the pool. */
  item: MediaPoolItem | undefined;
  /** Where in the source the preview seeks. */
  sourceMs: number;
}

// A frame starting at the out point is the first one the clip leaves out: the last one it keeps
// is the frame that covers the millisecond before, whatever the source's frame rate.
const BEFORE_OUT_MS = 1;

/** What the preview shows during `draft` over `project` (the saved one); null when no edge is held. */
export function trimFrame(project: Project, draft: Draft | null): TrimFrame | null {
  if (!draft || draft.kind !== 'clip' || !draft.edge) return null;
  const saved = project.timeline.video_track[draft.idx];
  if (!saved) return null;
  const clip = { ...saved, ...draft.patch };
  const item = project.media_pool.find((m) => m.id === clip.media_id);
  // A photo's left handle changes its hold, not its start: it shows the photo either way.
  const sourceMs = draft.edge === 'in' || item?.kind === 'photo' ? clip.in_ms : Math.max(clip.in_ms, clip.out_ms - BEFORE_OUT_MS);
  return { idx: draft.idx, clip, item, sourceMs };
}
