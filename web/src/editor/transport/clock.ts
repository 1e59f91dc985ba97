// Zoom arithmetic, the time display and the playhead store. The playhead
// changes on every frame while playing, so it lives outside React state: only
// the few components that show it subscribe.

import { useSyncExternalStore } from 'react';

export { DEFAULT_PX_PER_SEC, MAX_PX_PER_SEC, MIN_PX_PER_SEC, STEP_MS, ZOOM_STEP, zoomBy } from '../model/playback';

const pad2 = (n: number): string => String(n).padStart(2, '0');

/** hh:mm:ss.ff where ff counts 33 ms units (00–30). */
export function formatTimecode(ms: number): string {
  const v = Math.max(0, Math.floor(Number.isFinite(ms) ? ms : 0));
  const h = Math.floor(v / 3600000);
  const m = Math.floor((v % 3600000) / 60000);
  const s = Math.floor((v % 60000) / 1000);
  const f = Math.floor((v % 1000) / 33);
  return `${pad2(h)}:${pad2(m)}:${pad2(s)}.${pad2(f)}`;
}

export interface PlayheadStore {
  get: () => number;
  set: (ms: number) => void;
  subscribe: (fn: () => void) => () => void;
}

export function createPlayheadStore(initial = 0): PlayheadStore {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set: (ms) => {
      if (ms === value) return;
      value = ms;
      for (const l of [...listeners]) l();
    },
    subscribe: (fn) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

export function usePlayhead(store: PlayheadStore): number {
  return useSyncExternalStore(store.subscribe, store.get);
}
