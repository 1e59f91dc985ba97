import { useCallback, useReducer } from 'react';
import type { Project } from '../types';
import { initialUndoState, undoHistoryReducer } from './model/undo';
import type { Updater } from './model/undo';

export interface UndoHistory {
  state: Project;
  /** `gesture` names a drag, slider or field: its repeats within 350 ms share one step. */
  set: (next: Updater | Project, gesture?: string | null) => void;
  undo: () => void;
  redo: () => void;
  canUndo: boolean;
  canRedo: boolean;
}

export function useUndoHistory(initial: Project): UndoHistory {
  const [h, dispatch] = useReducer(undoHistoryReducer, initial, initialUndoState);
  const set = useCallback((next: Updater | Project, gesture?: string | null) => {
    const updater: Updater = typeof next === 'function' ? next : () => next;
    dispatch({ type: 'set', updater, at: Date.now(), gesture });
  }, []);
  const undo = useCallback(() => dispatch({ type: 'undo' }), []);
  const redo = useCallback(() => dispatch({ type: 'redo' }), []);
  return { state: h.present, set, undo, redo, canUndo: h.past.length > 0, canRedo: h.future.length > 0 };
}
