// The window's player counts a transport stream from its first clock reference but ends it where
// the file's own duration ends, so the last (start time − clock) seconds of the stream lie past
// its end and a seek there stops short. Paused at such a time the preview shows the frame the
// core decodes with ffmpeg, as the render takes it; playing through, the element shows it itself.

import { useEffect, useState } from 'react';
import { appApi } from '../../api/client';
import { localFileUrl } from '../../host';
import type { MediaPoolItem } from '../../types';

/**
 * The start (whole milliseconds, rounded down) of the frame the render shows `sourceMs` into the
 * file, when the element cannot seek there: its time `shiftS` ahead of the source's lies past
 * `elementEndS` − half a frame (where its seeks stop). Null when the element can show it.
 */
export function stillFrameMs(item: Pick<MediaPoolItem, 'probe' | 'duration_ms'>, sourceMs: number, shiftS: number, elementEndS: number): number | null {
  if (!(shiftS > 0) || !Number.isFinite(elementEndS) || !(elementEndS > 0) || !Number.isFinite(sourceMs)) return null;
  const fps = item.probe?.fps;
  const rate = typeof fps === 'number' && fps > 0 && fps < 1000 ? fps : null;
  const frameS = rate ? 1 / rate : null;
  const src = Math.max(0, sourceMs) / 1000;
  if (src + shiftS <= elementEndS - (frameS ?? 1 / 30) / 2) return null;
  return exportFrameMs(item, sourceMs);
}

/** The start (whole milliseconds, rounded down) of the frame the render shows `sourceMs` into the file. */
export function exportFrameMs(item: Pick<MediaPoolItem, 'probe' | 'duration_ms'>, sourceMs: number): number {
  const fps = item.probe?.fps;
  const rate = typeof fps === 'number' && fps > 0 && fps < 1000 ? fps : null;
  const src = Math.max(0, Number.isFinite(sourceMs) ? sourceMs : 0) / 1000;
  if (!rate) return Math.floor(src * 1000);
  const frameS = 1 / rate;
  // The render holds the last whole frame of the file's known length past its end.
  const knownMs = item.duration_ms > 0 ? item.duration_ms : (item.probe?.duration_sec ?? 0) * 1000;
  const last = Number.isFinite(knownMs) && knownMs > 0 ? Math.max(0, Math.floor(knownMs / 1000 / frameS + 1e-6) - 1) : Infinity;
  const k = Math.min(Math.floor(src / frameS + 1e-6), last);
  return Math.floor((k * 1000) / rate);
}

// Each frame is decoded once per project and item; a failure is not kept, so a later pause asks again.
const stills = new Map<string, Promise<string>>();

function stillUrl(projectPath: string, item: Pick<MediaPoolItem, 'id' | 'path'>, atMs: number): Promise<string> {
  const key = `${projectPath}\n${item.id}\n${item.path}\n${atMs}`;
  let p = stills.get(key);
  if (!p) {
    p = appApi.mediaStillFrame(projectPath, item.id, item.path, atMs).then((path) => localFileUrl(path));
    stills.set(key, p);
    p.catch(() => stills.delete(key));
  }
  return p;
}

/** The still frame's address for `atMs` once it is there; null while none is wanted or made. */
export function useStillFrame(projectPath: string, item: Pick<MediaPoolItem, 'id' | 'path'>, atMs: number | null): string | null {
  const [shown, setShown] = useState<{ at: number; url: string } | null>(null);
  const { id, path } = item;
  useEffect(() => {
    if (atMs === null) return;
    let live = true;
    stillUrl(projectPath, { id, path }, atMs).then(
      (url) => live && setShown({ at: atMs, url }),
      () => live && setShown(null),
    );
    return () => {
      live = false;
    };
  }, [projectPath, id, path, atMs]);
  return atMs !== null && shown?.at === atMs ? shown.url : null;
}
