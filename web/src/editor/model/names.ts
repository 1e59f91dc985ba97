// What the page calls the user's media and music: the name they gave the file, and a catalog
// bed's own name.

import type { MediaPoolItem, Project } from '../../types';
import { fileBaseName } from './ops';

/**
 * The file name of a pool item as the user knows it. An imported file is stored as
 * "<their name>-<first 8 hex digits of the id>.<ext>"; the id part only keeps names apart on
 * disk and is left out here. Any other name (a file from before, one left in place) shows whole.
 */
export function mediaDisplayName(item: Pick<MediaPoolItem, 'id' | 'path' | 'source_name'>): string {
  // A file converted at import (a HEIC kept as JPEG) goes by the user's own file's name.
  if (typeof item.source_name === 'string' && item.source_name.trim() !== '') return fileBaseName(item.source_name);
  const base = fileBaseName(item.path);
  const hex = item.id.slice(0, 8).toLowerCase();
  if (!/^[0-9a-f]{8}$/.test(hex)) return base;
  const dot = base.lastIndexOf('.');
  const stem = dot > 0 ? base.slice(0, dot) : base;
  const ext = dot > 0 ? base.slice(dot) : '';
  // Only a name of its own before the "-<hex>" is the user's: "-<hex>.jpg" stays whole.
  if (stem.length <= hex.length + 1 || !stem.endsWith(`-${hex}`)) return base;
  return stem.slice(0, -hex.length - 1) + ext;
}

/**
 * The name of the project's music: a catalog bed's name (through `bedName`) unless blank, even when the clip
 * also names the bed's file in the pool (its cached download); the pool file's display name when
 * the catalog does not know the bed or there is none; an id when nothing else names it; null
 * without music.
 */
export function musicDisplayName(project: Pick<Project, 'media_pool'> & { timeline: Pick<Project['timeline'], 'music_track'> }, bedName: (bedId: string) => string | undefined): string | null {
  const m = project.timeline.music_track[0];
  if (!m) return null;
  const known = m.bed_id ? bedName(m.bed_id) : undefined;
  if (known && known.trim() !== '') return known;
  if (m.media_id) {
    const item = project.media_pool.find((i) => i.id === m.media_id);
    if (item) return mediaDisplayName(item);
  }
  return m.bed_id || m.media_id || null;
}

/** Whether a probed rotation turns the picture on its side. */
export const onSide = (rotation: number | null | undefined): boolean =>
  typeof rotation === 'number' && Number.isFinite(rotation) && Math.abs(Math.round(rotation)) % 180 === 90;

/** A sample aspect ratio ("64:45") as a number; 1 for square pixels or anything unreadable. */
export function sampleAspect(sar: string | null | undefined): number {
  const m = /^\s*(\d+(?:\.\d+)?)\s*[:/]\s*(\d+(?:\.\d+)?)\s*$/.exec(sar ?? '');
  if (!m) return 1;
  const v = Number(m[1]) / Number(m[2]);
  return Number.isFinite(v) && v > 0 ? v : 1;
}

/**
 * The picture's size as it is shown: the stored width stretched by the pixels' aspect, then
 * turned when the file says to show it on its side (a portrait photo or phone clip stored
 * landscape). Null without a size.
 */
export function displaySize(item: Pick<MediaPoolItem, 'width' | 'height' | 'probe'> & { kind?: string }): { w: number; h: number } | null {
  const w = item.width ?? item.probe?.width;
  const h = item.height ?? item.probe?.height;
  if (!w || !h || !(w > 0) || !(h > 0)) return null;
  // A photo's density (JFIF, pHYs) is print metadata: the render and the page show it square.
  const aspect = item.kind === 'photo' ? 1 : sampleAspect(item.probe?.sample_aspect_ratio);
  const sw = Math.round(w * aspect);
  return onSide(item.probe?.rotation) ? { w: h, h: sw } : { w: sw, h };
}

/** "1024×576", or null without a size. */
export function displaySizeText(item: Pick<MediaPoolItem, 'width' | 'height' | 'probe'> & { kind?: string }): string | null {
  const s = displaySize(item);
  return s ? `${s.w}×${s.h}` : null;
}
