// What the page calls the user's media and music: the name they gave the file, and a catalog
// bed's own name.

import type { MediaPoolItem, Project } from '../../types';
import { fileBaseName } from './ops';

/**
 * The file name of a pool item as the user knows it. An imported file is stored as
 * "<their name>-<first 8 hex digits of the id>.<ext>"; the id part only keeps names apart on
 * disk and is left out here. Any other name (a file from before, one left in place) shows whole.
 */
export function mediaDisplayName(item: Pick<MediaPoolItem, 'id' | 'path'>): string {
  const base = fileBaseName(item.path);
  const hex = item.id.slice(0, 8).toLowerCase();
  if (!/^[0-9a-f]{8}$/.test(hex)) return base;
  const dot = base.lastIndexOf('.');
  const stem = dot > 0 ? base.slice(0, dot) : base;
  const ext = dot > 0 ? base.slice(dot) : '';
  if (stem === hex) return base;
  if (!stem.endsWith(`-${hex}`)) return base;
  return stem.slice(0, -hex.length - 1) + ext;
}

/**
 * The name of the project's music: the pool file's display name, or a catalog bed's name
 * (through `bedName`), its id while the catalog does not know it; null without music.
 */
export function musicDisplayName(project: Project, bedName: (bedId: string) => string | undefined): string | null {
  const m = project.timeline.music_track[0];
  if (!m) return null;
  if (m.media_id) {
    const item = project.media_pool.find((i) => i.id === m.media_id);
    return item ? mediaDisplayName(item) : m.media_id;
  }
  if (m.bed_id) return bedName(m.bed_id) ?? m.bed_id;
  return null;
}
