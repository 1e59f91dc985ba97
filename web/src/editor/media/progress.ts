// Progress of long core work as one line of text: the core's "media-import-progress" events
// ({current, total, filename}), announced as each file starts.

import { listen } from '../../host';
import type { Unlisten } from '../../host';

export interface ImportProgress {
  current: number;
  total: number;
  filename: string;
}

/** "Importing 12 of 200 · IMG_0042.jpg"; null for a payload that is not one. */
export function importProgressText(p: unknown, verb = 'Importing'): string | null {
  const e = p as Partial<ImportProgress> | null;
  if (!e || typeof e.current !== 'number' || typeof e.total !== 'number' || e.total <= 0) return null;
  const name = typeof e.filename === 'string' && e.filename ? ` · ${e.filename}` : '';
  return `${verb} ${Math.min(e.current, e.total)} of ${e.total}${name}`;
}

/**
 * Calls `onText` with each progress line until the returned function is called. The events come
 * as fast as the core starts files: at most one update per animation frame reaches `onText`.
 */
export function followImportProgress(onText: (text: string) => void, verb?: string): () => void {
  let live = true;
  let off: Unlisten | null = null;
  let pending: string | null = null;
  let frame: number | null = null;
  const raf = typeof requestAnimationFrame === 'function' ? requestAnimationFrame : (f: FrameRequestCallback) => setTimeout(() => f(0), 16) as unknown as number;
  const caf = typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame : (id: number) => clearTimeout(id);
  listen('media-import-progress', (e) => {
    const text = importProgressText(e.payload, verb);
    if (!live || text == null) return;
    pending = text;
    if (frame == null)
      frame = raf(() => {
        frame = null;
        if (live && pending != null) onText(pending);
      });
  }).then(
    (u) => {
      if (live) off = u;
      else u();
    },
    () => undefined,
  );
  return () => {
    live = false;
    if (frame != null) caf(frame);
    off?.();
  };
}

/**
 * Gathers the core's "auto-vorn:notice" sentences ({message}) until the returned function is
 * called, which answers them in order: what an automatic build left out and why.
 */
export function collectAutoVornNotices(): () => string[] {
  const got: string[] = [];
  let off: Unlisten | null = null;
  let live = true;
  listen('auto-vorn:notice', (e) => {
    const m = (e.payload as { message?: unknown } | null)?.message;
    if (live && typeof m === 'string' && m.trim()) got.push(m);
  }).then((u) => (live ? (off = u) : u()), () => {});
  return () => {
    live = false;
    off?.();
    return got;
  };
}
