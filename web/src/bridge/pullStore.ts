import { useSyncExternalStore } from 'react';
import { appApi } from '../api/client';
import { listen } from '../host';
import type { BridgeManifest, BridgeProgress } from '../types';
import { errorText } from '../ui/messages';
import { applyProgress, flattenManifest, startPull } from './progress';
import type { PullState } from './progress';

/**
 * The one pull of this page. It belongs to the page, not to the import dialog: the dialog may
 * be closed while the core pulls, and reopened to watch it again. Whoever watches the dialog
 * takes the end; when nobody does, the home screen tells it.
 */
export interface PullRequestValues {
  manifest: BridgeManifest;
  projectDir: string;
  projectName: string;
}

export type PullEnd =
  | { kind: 'done'; projectPath: string; assetsDownloaded: number; projectName: string; from: PullRequestValues }
  | { kind: 'error'; message: string; projectName: string; from: PullRequestValues };

export interface PullStoreState {
  running: { pull: PullState; from: PullRequestValues } | null;
  /** An end nobody has taken yet. */
  ended: PullEnd | null;
}

let state: PullStoreState = { running: null, ended: null };
const listeners = new Set<() => void>();
let seq = 0;

function set(next: PullStoreState) {
  state = next;
  for (const l of listeners) l();
}

export const pullStore = {
  get: (): PullStoreState => state,
  subscribe(fn: () => void): () => void {
    listeners.add(fn);
    return () => listeners.delete(fn);
  },
  /** Starts a pull unless one runs; answers whether it started. */
  start(from: PullRequestValues): boolean {
    if (state.running) return false;
    const mine = ++seq;
    const flat = flattenManifest(from.manifest);
    set({ running: { pull: startPull(from.manifest, Date.now()), from }, ended: null });
    let unlisten: (() => void) | null = null;
    let over = false;
    listen<BridgeProgress>('bridge:progress', (e) => {
      const p = e.payload;
      if (!p || typeof p !== 'object' || !state.running || seq !== mine) return;
      const pull = applyProgress(state.running.pull, flat, p);
      if (pull !== state.running.pull) set({ ...state, running: { ...state.running, pull } });
    }).then(
      (u) => {
        if (over) u();
        else unlisten = u;
      },
      () => {
        // No live progress; the pull still ends in "done" or "error".
      },
    );
    const finish = (end: PullEnd) => {
      over = true;
      if (unlisten) unlisten();
      if (seq === mine) set({ running: null, ended: end });
    };
    appApi
      .bridgePull({ manifest: from.manifest, project_dir: from.projectDir.trim(), project_name: from.projectName.trim() })
      .then(
        (res) =>
          finish({
            kind: 'done',
            projectPath: res.project_path,
            assetsDownloaded: res.assets_downloaded,
            projectName: from.projectName.trim(),
            from,
          }),
        (e) => finish({ kind: 'error', message: errorText(e), projectName: from.projectName.trim(), from }),
      );
    return true;
  },
  /** Asks the core to stop the running pull; it then ends in "error" with the core's sentence. */
  cancel(): void {
    if (!state.running) return;
    void appApi.bridgeCancelPull().catch(() => undefined);
  },
  /** Takes the end that nobody has taken yet. */
  take(): PullEnd | null {
    const end = state.ended;
    if (end) set({ ...state, ended: null });
    return end;
  },
  /** For tests: forgets every pull. */
  reset() {
    seq++;
    set({ running: null, ended: null });
  },
};

export function usePullStore(): PullStoreState {
  return useSyncExternalStore(pullStore.subscribe, pullStore.get, pullStore.get);
}
