// A trim or text drag in progress: drawn from a draft until its release commits it.

import type { FxClip, Project, VideoClip } from '../../types';

export type Draft =
  /** `edge` names the handle held in a trim: the preview shows that edge of the clip. */
  | { kind: 'clip'; idx: number; patch: Partial<VideoClip>; edge?: 'in' | 'out' }
  | { kind: 'fx'; idx: number; patch: Partial<FxClip> };

// The track with item `idx` patched (the same track when there is no such item).
export function withPatch<T>(track: T[], idx: number, patch: Partial<T>): T[] {
  if (!track[idx]) return track;
  const next = [...track];
  next[idx] = { ...track[idx], ...patch };
  return next;
}

/** The project as a drag in progress shows it. */
export function withDraft(project: Project, draft: Draft | null): Project {
  if (!draft) return project;
  const t = project.timeline;
  if (draft.kind === 'clip') return { ...project, timeline: { ...t, video_track: withPatch(t.video_track, draft.idx, draft.patch) } };
  return { ...project, timeline: { ...t, fx_track: withPatch(t.fx_track, draft.idx, draft.patch) } };
}
