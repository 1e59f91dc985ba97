// The editor's undo history: up to 60 earlier projects. Only repeats of one
// gesture (a drag, a slider, a field being typed into) merge into one step;
// every discrete edit starts its own, so an import or rebuild answer that
// lands during a trim is still undone on its own.

import type { Project } from '../../types';

export const UNDO_LIMIT = 60;
export const UNDO_COALESCE_MS = 350;

export interface UndoState {
  past: Project[];
  present: Project;
  future: Project[];
  lastChangeAt: number;
  /** The gesture the last change belonged to; null for a discrete edit. */
  lastGesture: string | null;
}

export type Updater = (p: Project) => Project;

export type UndoAction =
  | { type: 'set'; updater: Updater; at: number; gesture?: string | null }
  | { type: 'undo' }
  | { type: 'redo' };

export function initialUndoState(present: Project): UndoState {
  return { past: [], present, future: [], lastChangeAt: 0, lastGesture: null };
}

export function undoHistoryReducer(state: UndoState, action: UndoAction): UndoState {
  switch (action.type) {
    case 'set': {
      const next = action.updater(state.present);
      if (next === state.present) return state;
      const gesture = action.gesture ?? null;
      const merge =
        gesture !== null &&
        gesture === state.lastGesture &&
        action.at - state.lastChangeAt < UNDO_COALESCE_MS &&
        state.past.length > 0;
      if (merge) return { ...state, present: next, future: [], lastChangeAt: action.at };
      const past = [...state.past, state.present];
      return {
        past: past.length > UNDO_LIMIT ? past.slice(past.length - UNDO_LIMIT) : past,
        present: next,
        future: [],
        lastChangeAt: action.at,
        lastGesture: gesture,
      };
    }
    case 'undo': {
      if (state.past.length === 0) return state;
      return {
        past: state.past.slice(0, -1),
        present: state.past[state.past.length - 1],
        future: [state.present, ...state.future],
        lastChangeAt: 0,
        lastGesture: null,
      };
    }
    case 'redo': {
      if (state.future.length === 0) return state;
      return {
        past: [...state.past, state.present],
        present: state.future[0],
        future: state.future.slice(1),
        lastChangeAt: 0,
        lastGesture: null,
      };
    }
  }
}
