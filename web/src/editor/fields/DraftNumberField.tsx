// A number field that keeps what is typed as a draft and hands one value over
// on Enter or blur, so limits apply to the finished number (never to a half-
// typed one) and one entry is one undo step. Escape puts the stored value back.
// Text that is not a number is never stored as one: the stored value stays, and
// the field says so for a moment.

import { useEffect, useRef, useState } from 'react';
import type { CSSProperties } from 'react';
import { useFieldUndo } from './fieldUndo';

/** A whole number of milliseconds typed in a field (a fraction is rounded); null for any other text. */
export function readMs(text: string): number | null {
  const m = /^\s*([-+]?(?:\d+(?:\.\d*)?|\.\d+))\s*$/.exec(text);
  if (!m) return null;
  const n = Math.round(Number(m[1]));
  return Number.isSafeInteger(n) ? n : null;
}

/** What a committed draft does: hand over a number, keep the stored value (saying so), or nothing. */
export function commitDraft(draft: string | null, value: number, unreadable = false): { commit: number } | { kept: string } | null {
  if (draft === null) return null;
  const n = unreadable ? null : readMs(draft);
  if (n === null) return { kept: unreadable || draft.trim() !== '' ? `Not a number: kept ${value}` : `Empty: kept ${value}` };
  if (n === value && draft.trim() === String(value)) return null;
  return { commit: n };
}

const NOTE_MS = 2500;

export interface DraftNumberFieldProps {
  value: number;
  onCommit: (n: number) => void;
  min?: number;
  max?: number;
  ariaLabel?: string;
  id?: string;
  style?: CSSProperties;
}

export const fieldStyle: CSSProperties = {
  width: '100%',
  boxSizing: 'border-box',
  background: 'rgba(255,255,255,0.03)',
  border: '1px solid var(--hairline)',
  borderRadius: 10,
  padding: '8px 10px',
  fontSize: 13,
  color: 'var(--ink)',
};

export function DraftNumberField({ value, onCommit, min, max, ariaLabel, id, style }: DraftNumberFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  // A new stored value (undo, another clip) drops a stale draft.
  useEffect(() => setDraft(null), [value]);
  const noteTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (noteTimer.current && clearTimeout(noteTimer.current)), []);
  const shown = draft ?? String(value);
  const undo = useFieldUndo(shown, (t) => setDraft(t));

  const say = (text: string | null) => {
    if (noteTimer.current) clearTimeout(noteTimer.current);
    noteTimer.current = null;
    setNote(text);
    if (text) noteTimer.current = setTimeout(() => setNote(null), NOTE_MS);
  };

  // A number field shows text it cannot read ("12abc") but gives it to the page as "".
  const commit = (el: HTMLInputElement) => {
    const r = commitDraft(draft, value, el.validity?.badInput === true);
    setDraft(null);
    if (!r) return;
    if ('kept' in r) return say(r.kept);
    say(null);
    onCommit(r.commit);
  };

  return (
    <div style={{ position: 'relative' }}>
      <input
        id={id}
        type="number"
        inputMode="numeric"
        aria-label={ariaLabel}
        min={min}
        max={max}
        aria-invalid={note ? true : undefined}
        value={shown}
        style={{ ...fieldStyle, ...style }}
        onChange={(e) => {
          undo.typed(e.target.value);
          setDraft(e.target.value);
        }}
        onFocus={undo.handlers.onFocus}
        onKeyDown={(e) => {
          undo.handlers.onKeyDown(e);
          if (e.defaultPrevented) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            commit(e.currentTarget);
          } else if (e.key === 'Escape') {
            // Escape only leaves the draft; it must not reach a dialog or the editor.
            if (draft !== null) {
              e.preventDefault();
              e.stopPropagation();
            }
            setDraft(null);
          }
        }}
        onBlur={(e) => {
          undo.handlers.onBlur(e);
          commit(e.currentTarget);
        }}
      />
      {note ? (
        <div role="status" data-testid="field-note" style={{ position: 'absolute', left: 0, right: 0, top: '100%', marginTop: 2, fontSize: 10, color: '#e8b86b', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', pointerEvents: 'none' }}>
          {note}
        </div>
      ) : null}
    </div>
  );
}
