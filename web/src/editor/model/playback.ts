// The playback clock's and the zoom's numbers, for the transport, the preview and the actions.

export const MIN_PX_PER_SEC = 8;
export const MAX_PX_PER_SEC = 240;
export const DEFAULT_PX_PER_SEC = 40;
export const STEP_MS = 33;
export const ZOOM_STEP = 1.5;

export function zoomBy(pxPerSec: number, factor: number): number {
  return Math.max(MIN_PX_PER_SEC, Math.min(MAX_PX_PER_SEC, Math.floor(pxPerSec * factor + 0.5)));
}

/** Where the film's last frame starts: one frame before its end (0 for an empty film). */
export const lastFrameMs = (totalMs: number): number => Math.max(0, totalMs - STEP_MS);
