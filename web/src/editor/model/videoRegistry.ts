// Which video element plays the clip under the playhead: the preview fills it in, the playback
// clock reads it each frame.

/** What the playback clock reads each frame: the element playing the clip under the playhead. */
export interface ActiveVideo {
  idx: number;
  inMs: number;
  el: HTMLVideoElement;
  /** Milliseconds the element's time runs ahead of the source's (a transport stream's start). */
  shiftMs?: number;
}

export interface VideoRegistry {
  active: ActiveVideo | null;
  /** Media ids whose element failed: the clock runs over them on its own. */
  failed: Set<string>;
}

export function createVideoRegistry(): VideoRegistry {
  return { active: null, failed: new Set() };
}
