// The files a render of the project reads, and the sentences for those that are gone: the same
// files and words as the core's own check before a render, so the dialog offers no Export that
// would fail on them.

import type { MediaPoolItem, Project } from '../../types';
import { mediaDisplayName } from '../model/names';

export interface NeededFile {
  item: MediaPoolItem;
  path: string;
  /** The name the user knows the file by. */
  name: string;
  music: boolean;
}

/**
 * The pool files the film reads, each once, in the film's order: every clip's and photo's file
 * (a clip whose item has left the pool is not in the film), then the user's own music file. A
 * catalog bed is not among them: the render fetches it again when its file has gone.
 */
export function neededFiles(project: Project): NeededFile[] {
  const byId = new Map<string, MediaPoolItem>();
  for (const m of project.media_pool) if (!byId.has(m.id)) byId.set(m.id, m);
  const out: NeededFile[] = [];
  const seen = new Set<string>();
  const add = (item: MediaPoolItem | undefined, music: boolean) => {
    if (!item || seen.has(item.path)) return;
    seen.add(item.path);
    out.push({ item, path: item.path, name: mediaDisplayName(item), music });
  };
  for (const c of project.timeline.video_track) add(byId.get(c.media_id), false);
  const m = project.timeline.music_track[0];
  if (m?.media_id && !m.bed_id) add(byId.get(m.media_id), true);
  return out;
}

/** The advice names only what the program offers: the file back where it was, or its clip gone. */
export function missingSentence(f: NeededFile): string {
  return f.music
    ? `The music “${f.name}” is missing — put the file back at its place or choose other music`
    : `${f.name} is missing — put the file back at its place or remove its clip`;
}

/** Render…'s tooltip while a needed file is gone. */
export const MISSING_FILES_HINT = 'Put the missing files back at their places, or remove their clips, first';

/** One sentence per needed file that is gone. */
export function missingSentences(needed: readonly NeededFile[], missing: ReadonlySet<string>): string[] {
  return needed.filter((f) => missing.has(f.path)).map(missingSentence);
}
