// Undo and redo of one field's typing. A field whose text React holds is written by the page on
// every keystroke, so the web view keeps no undo of its own for it: the field keeps a small
// history while it has the focus. Ctrl+Z there steps back through what was typed, Ctrl+Shift+Z
// and Ctrl+Y forward; outside text fields the same keys stay the editor's.

import { useRef } from 'react';
import type { FocusEvent, KeyboardEvent } from 'react';

const LIMIT = 200;

export interface TypingHistory {
  /** The texts the field held, oldest first, and where in them it stands. */
  texts: string[];
  at: number;
}

export const startHistory = (text: string): TypingHistory => ({ texts: [text], at: 0 });

/** The history with `text` typed: anything undone before is dropped. */
export function typed(h: TypingHistory, text: string): TypingHistory {
  if (h.texts[h.at] === text) return h;
  const texts = [...h.texts.slice(0, h.at + 1), text].slice(-LIMIT);
  return { texts, at: texts.length - 1 };
}

/** One step back (-1) or forward (1); the same history at either end. */
export function step(h: TypingHistory, d: -1 | 1): TypingHistory {
  const at = Math.max(0, Math.min(h.texts.length - 1, h.at + d));
  return at === h.at ? h : { texts: h.texts, at };
}

/** -1 for the undo keys, 1 for the redo keys, 0 for any other. */
export function undoKey(e: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'code' | 'key'>): -1 | 0 | 1 {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return 0;
  const z = e.code === 'KeyZ' || e.key === 'z' || e.key === 'Z';
  if (z) return e.shiftKey ? 1 : -1;
  if ((e.code === 'KeyY' || e.key === 'y' || e.key === 'Y') && !e.shiftKey) return 1;
  return 0;
}

/**
 * Handlers for a field showing `text`: call `typed` with each new text the user types, and spread
 * the handlers on the field. `apply` is called with the text an undo or redo brings back.
 */
export function useFieldUndo(text: string, apply: (text: string) => void) {
  const h = useRef<TypingHistory | null>(null);
  const applyRef = useRef(apply);
  applyRef.current = apply;
  // A text set from outside while focused (the editor's own undo, another clip) starts afresh.
  if (h.current && h.current.texts[h.current.at] !== text) h.current = startHistory(text);
  return {
    typed: (next: string) => {
      h.current = typed(h.current ?? startHistory(text), next);
    },
    handlers: {
      onFocus: (_: FocusEvent) => {
        h.current = startHistory(text);
      },
      onBlur: (_: FocusEvent) => {
        h.current = null;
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
        if (next !== cur) applyRef.current(next.texts[next.at]);
      },
    },
  };
}
