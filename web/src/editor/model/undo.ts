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
  /** The gesture of each step: `pastSteps[i]` led from `past[i]` to the state after it. */
  pastSteps: (string | null)[];
  /** `futureSteps[i]` leads to `future[i]` from the state before it. */
  futureSteps: (string | null)[];
}

export type Updater = (p: Project) => Project;

export type UndoAction =
  | { type: 'set'; updater: Updater; at: number; gesture?: string | null }
  | { type: 'undo'; field?: string }
  | { type: 'redo'; field?: string };

export function initialUndoState(present: Project): UndoState {
  return { past: [], present, future: [], lastChangeAt: 0, lastGesture: null, pastSteps: [], futureSteps: [] };
}

// A run typed into one text field is one step however slowly it was typed: the field itself
// says where a run ends (a word, a pause), so its steps are the ones its own undo walks.
const TYPING = '|typing|';

/** The gesture of run `n` typed into `field`. */
export const typingRun = (field: string, n: number): string => `${field}${TYPING}${n}`;

const typedInto = (gesture: string | null | undefined, field: string | undefined): boolean =>
  field === undefined || (gesture != null && gesture.startsWith(field + TYPING));

export function undoHistoryReducer(state: UndoState, action: UndoAction): UndoState {
  switch (action.type) {
    case 'set': {
      const next = action.updater(state.present);
      if (next === state.present) return state;
      const gesture = action.gesture ?? null;
      const merge =
        gesture !== null &&
        gesture === state.lastGesture &&
        (gesture.includes(TYPING) || action.at - state.lastChangeAt < UNDO_COALESCE_MS) &&
        state.past.length > 0;
      if (merge) return { ...state, present: next, future: [], futureSteps: [], lastChangeAt: action.at };
      const past = [...state.past, state.present];
      const steps = [...state.pastSteps, gesture];
      const cut = Math.max(0, past.length - UNDO_LIMIT);
      return {
        past: cut ? past.slice(cut) : past,
        present: next,
        future: [],
        lastChangeAt: action.at,
        lastGesture: gesture,
        pastSteps: cut ? steps.slice(cut) : steps,
        futureSteps: [],
      };
    }
    case 'undo': {
      // With a field named, only a run typed into that field is undone.
      if (state.past.length === 0 || !typedInto(state.pastSteps[state.pastSteps.length - 1], action.field)) return state;
      return {
        past: state.past.slice(0, -1),
        present: state.past[state.past.length - 1],
        future: [state.present, ...state.future],
        lastChangeAt: 0,
        lastGesture: null,
        pastSteps: state.pastSteps.slice(0, -1),
        futureSteps: [state.pastSteps[state.pastSteps.length - 1] ?? null, ...state.futureSteps],
      };
    }
    case 'redo': {
      if (state.future.length === 0 || !typedInto(state.futureSteps[0], action.field)) return state;
      return {
        past: [...state.past, state.present],
        present: state.future[0],
        future: state.future.slice(1),
        lastChangeAt: 0,
        lastGesture: null,
        pastSteps: [...state.pastSteps, state.futureSteps[0] ?? null],
        futureSteps: state.futureSteps.slice(1),
      };
    }
  }
}
