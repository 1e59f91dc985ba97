// Undo and redo of one field's typing. A field whose text React holds is written by the page on
// every keystroke, so the web view keeps no undo of its own for it. Typing is kept in runs, as
// native fields do: a word with the space after it, or what was typed before a pause, and
// Ctrl+Z there takes back the last run at once (Ctrl+Shift+Z and Ctrl+Y bring it back); outside
// text fields the same keys stay the editor's.
//
// A field that edits the project (the text of a caption) keeps no history of its own: each run
// is one step of the project's history, and the field's undo steps that history back, but only
// over runs typed into it. So nothing the field undoes can come back from the project's undo.

import { createContext, useContext, useRef } from 'react';
import type { FocusEvent, KeyboardEvent } from 'react';
import { typingRun } from '../model/undo';
import { historyKey } from '../actions';

const LIMIT = 200;
/** A pause this long between keystrokes ends a run. */
export const RUN_PAUSE_MS = 1000;

export interface TypingHistory {
  /** The texts the field held at the end of each run, oldest first, and where in them it stands. */
  texts: string[];
  at: number;
}

export const startHistory = (text: string): TypingHistory => ({ texts: [text], at: 0 });

/**
 * The history with `text` typed: anything undone before is dropped. With `sameRun` the text
 * replaces the run's last text instead of starting a new step.
 */
export function typed(h: TypingHistory, text: string, sameRun = false): TypingHistory {
  if (h.texts[h.at] === text) return h;
  if (sameRun && h.at > 0 && h.at === h.texts.length - 1) return { texts: [...h.texts.slice(0, -1), text], at: h.at };
  const texts = [...h.texts.slice(0, h.at + 1), text].slice(-LIMIT);
  return { texts, at: texts.length - 1 };
}

/** One step back (-1) or forward (1); the same history at either end. */
export function step(h: TypingHistory, d: -1 | 1): TypingHistory {
  const at = Math.max(0, Math.min(h.texts.length - 1, h.at + d));
  return at === h.at ? h : { texts: h.texts, at };
}

/** The run a keystroke belongs to: its number, and what the next keystroke compares with. */
export interface Run {
  n: number;
  at: number;
  kind: 'insert' | 'delete';
  /** The run's last insertion ended in white space (a word is done). */
  afterSpace: boolean;
}

const SPACE = /\s/;

/**
 * The run of a change from `before` to `after` at time `now`, given the run of the keystroke
 * before it (null at the first one). A new run starts after a pause, when typing turns into
 * deleting or back, when typing replaces a selection, and with the first letter after a space.
 */
export function nextRun(prev: Run | null, before: string, after: string, now: number, newN: () => number): Run {
  let head = 0;
  const most = Math.min(before.length, after.length);
  while (head < most && before[head] === after[head]) head++;
  let tail = 0;
  while (tail < most - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  const inserted = after.slice(head, after.length - tail);
  const removed = before.length - tail - head;
  const kind = inserted.length > 0 ? 'insert' : 'delete';
  const afterSpace = kind === 'insert' ? SPACE.test(inserted[inserted.length - 1]) : false;
  const goesOn =
    prev !== null &&
    now - prev.at < RUN_PAUSE_MS &&
    kind === prev.kind &&
    !(kind === 'insert' && removed > 0) &&
    !(kind === 'insert' && prev.afterSpace && !SPACE.test(inserted[0]));
  return { n: goesOn ? prev.n : newN(), at: now, kind, afterSpace };
}

/** -1 for the undo keys, 1 for the redo keys, 0 for any other: the editor's one rule (its action table). */
export function undoKey(e: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'code' | 'key'>): -1 | 0 | 1 {
  const step = historyKey(e);
  return step === 'undo' ? -1 : step === 'redo' ? 1 : 0;
}

let runs = 0;
const newRunNumber = () => ++runs;

/**
 * The project's history as a field that edits the project steps it: `undo` and `redo` step only
 * over runs typed into `field` and tell whether they did.
 */
export interface TypingSteps {
  undo(field: string): boolean;
  redo(field: string): boolean;
}

/** Given by the editor; a field outside it keeps its own history. */
export const TypingStepsContext = createContext<TypingSteps | null>(null);

/** The handlers a field spreads on its element, and what it calls with each new text typed. */
export interface FieldUndo<T> {
  typed: (next: string) => T;
  handlers: {
    onFocus: (e: FocusEvent) => void;
    onBlur: (e: FocusEvent) => void;
    onKeyDown: (e: KeyboardEvent) => void;
  };
}

/**
 * A field that keeps its own history (a draft the page has not stored): `apply` is called with
 * the text an undo or redo brings back.
 */
export function useFieldUndo(text: string, apply: (text: string) => void): FieldUndo<void> {
  const h = useRef<TypingHistory | null>(null);
  const run = useRef<Run | null>(null);
  const applyRef = useRef(apply);
  applyRef.current = apply;
  // A text set from outside while focused (the editor's own undo, another clip) starts afresh.
  if (h.current && h.current.texts[h.current.at] !== text) {
    h.current = startHistory(text);
    run.current = null;
  }
  const restart = () => {
    h.current = startHistory(text);
    run.current = null;
  };
  return {
    typed: (next: string) => {
      const cur = h.current ?? startHistory(text);
      const prev = run.current;
      run.current = nextRun(prev, cur.texts[cur.at], next, Date.now(), newRunNumber);
      h.current = typed(cur, next, prev !== null && run.current.n === prev.n);
    },
    handlers: {
      onFocus: restart,
      onBlur: () => {
        h.current = null;
        run.current = null;
      },
      onKeyDown: (e: KeyboardEvent) => {
        const d = undoKey(e);
        if (d === 0) return;
        // The field's own: neither the web view nor the editor acts on it.
        e.preventDefault();
        e.stopPropagation();
        const cur = h.current ?? startHistory(text);
        const next = step(cur, d);
        h.current = next;
        run.current = null;
        if (next !== cur) applyRef.current(next.texts[next.at]);
      },
    },
  };
}

/**
 * A field whose text is part of the project. `typed` answers the gesture under which the caller
 * stores the text, so that each run is one step of the project's history; inside the editor the
 * field's undo keys step that history over this field's runs. Outside it (no history given) the
 * field keeps its own and calls `apply` with the text an undo brings back.
 */
export function useProjectFieldUndo(field: string, text: string, apply: (text: string) => void): FieldUndo<string> {
  const steps = useContext(TypingStepsContext);
  const own = useFieldUndo(text, apply);
  const run = useRef<Run | null>(null);
  const last = useRef(text);
  // Text that changed from outside (an undo, another clip) is no run to go on with.
  if (last.current !== text) run.current = null;
  last.current = text;
  return {
    typed: (next: string) => {
      if (!steps) own.typed(next);
      run.current = nextRun(run.current, last.current, next, Date.now(), newRunNumber);
      last.current = next;
      return typingRun(field, run.current.n);
    },
    handlers: {
      onFocus: (e) => {
        run.current = null;
        own.handlers.onFocus(e);
      },
      onBlur: (e) => {
        run.current = null;
        own.handlers.onBlur(e);
      },
      onKeyDown: (e) => {
        if (!steps) return own.handlers.onKeyDown(e);
        const d = undoKey(e);
        if (d === 0) return;
        e.preventDefault();
        e.stopPropagation();
        run.current = null;
        if (d < 0) steps.undo(field);
        else steps.redo(field);
      },
    },
  };
}
