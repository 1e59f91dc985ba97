import { useCallback, useState, useSyncExternalStore } from 'react';
import type { Project } from '../types';
import { initialUndoState, undoHistoryReducer } from './model/undo';
import type { UndoAction, UndoState, Updater } from './model/undo';

export interface UndoHistory {
  state: Project;
  /** `gesture` names a drag, slider or field: its repeats within 350 ms share one step. */
  set: (next: Updater | Project, gesture?: string | null) => void;
  /** With `field`, only a run typed into that text field is stepped. Whether a step was made. */
  undo: (field?: string) => boolean;
  redo: (field?: string) => boolean;
  canUndo: boolean;
  canRedo: boolean;
  /** The present project as of now, also before React has rendered it. */
  latest: () => Project;
}

// Held outside React state so that a change is applied at once: leaving or
// quitting right after an edit saves that edit, whenever React renders it.
function createHistoryStore(initial: Project) {
  let state: UndoState = initialUndoState(initial);
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    dispatch(action: UndoAction): boolean {
      const next = undoHistoryReducer(state, action);
      if (next === state) return false;
      state = next;
      for (const l of [...listeners]) l();
      return true;
    },
    subscribe(fn: () => void) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

export function useUndoHistory(initial: Project): UndoHistory {
  const [store] = useState(() => createHistoryStore(initial));
  const h = useSyncExternalStore(store.subscribe, store.get);
  const set = useCallback(
    (next: Updater | Project, gesture?: string | null) => {
      const updater: Updater = typeof next === 'function' ? next : () => next;
      store.dispatch({ type: 'set', updater, at: Date.now(), gesture });
    },
    [store],
  );
  const undo = useCallback((field?: string) => store.dispatch({ type: 'undo', field }), [store]);
  const redo = useCallback((field?: string) => store.dispatch({ type: 'redo', field }), [store]);
  const latest = useCallback(() => store.get().present, [store]);
  return { state: h.present, set, undo, redo, canUndo: h.past.length > 0, canRedo: h.future.length > 0, latest };
}
