// A number field that keeps what is typed as a draft and hands one value over
// on Enter or blur, so limits apply to the finished number (never to a half-
// typed one) and one entry is one undo step. Escape puts the stored value back.

import { useEffect, useState } from 'react';
import type { CSSProperties } from 'react';

/** The field's text as a base-10 integer from its leading digits; 0 when there are none. */
export function parseLeadingInt(text: string): number {
  const m = /^\s*(-?\d+)/.exec(text);
  return m ? parseInt(m[1], 10) : 0;
}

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
  // A new stored value (undo, another clip) drops a stale draft.
  useEffect(() => setDraft(null), [value]);

  const commit = () => {
    if (draft === null) return;
    const n = parseLeadingInt(draft);
    setDraft(null);
    if (n !== value || draft.trim() !== String(value)) onCommit(n);
  };

  return (
    <input
      id={id}
      type="number"
      inputMode="numeric"
      aria-label={ariaLabel}
      min={min}
      max={max}
      value={draft ?? String(value)}
      style={{ ...fieldStyle, ...style }}
      onChange={(e) => setDraft(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commit();
        } else if (e.key === 'Escape') {
          // Escape only leaves the draft; it must not reach a dialog or the editor.
          if (draft !== null) {
            e.preventDefault();
            e.stopPropagation();
          }
          setDraft(null);
        }
      }}
      onBlur={commit}
    />
  );
}
