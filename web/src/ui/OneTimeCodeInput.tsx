import { useEffect, useRef } from 'react';
import type { CSSProperties } from 'react';

export interface OneTimeCodeInputProps {
  value: string;
  onChange: (digits: string) => void;
  /** Called with the code once all digits are in, and on Enter at any length. */
  onSubmit?: (code: string) => void;
  disabled?: boolean;
  autoFocus?: boolean;
  length?: number;
  style?: CSSProperties;
  id?: string;
  'aria-label'?: string;
}

/** Digits only, cut to `length`; the last digit submits once the owner holds it. */
export function OneTimeCodeInput({
  value,
  onChange,
  onSubmit,
  disabled,
  autoFocus,
  length = 6,
  style,
  id,
  ...aria
}: OneTimeCodeInputProps) {
  // The code that completed the field, waiting for the owner to hand it back.
  const complete = useRef<string | null>(null);
  const submit = useRef(onSubmit);
  submit.current = onSubmit;

  useEffect(() => {
    if (complete.current !== null && complete.current === value) {
      complete.current = null;
      submit.current?.(value);
    }
  }, [value]);

  return (
    <input
      id={id}
      aria-label={aria['aria-label']}
      type="text"
      inputMode="numeric"
      pattern="[0-9]*"
      autoComplete="one-time-code"
      // No maxLength: the browser would cut a pasted "123 456" before its digits
      // are picked out. The reduction below keeps the field at `length` digits.
      placeholder="••••••"
      value={value}
      disabled={disabled}
      autoFocus={autoFocus}
      onChange={(e) => {
        const digits = e.target.value.replace(/[^0-9]/g, '').slice(0, length);
        complete.current = digits.length === length && digits !== value && onSubmit ? digits : null;
        onChange(digits);
      }}
      onKeyDown={(e) => {
        if (e.key !== 'Enter') return;
        // Handled here so a surrounding form does not submit a second time.
        e.preventDefault();
        if (!disabled) submit.current?.(value);
      }}
      style={{
        width: '100%',
        textAlign: 'center',
        fontFamily: 'ui-monospace, SFMono-Regular, Menlo, monospace',
        fontSize: 30,
        letterSpacing: 12,
        padding: '14px 12px',
        background: 'rgba(255,255,255,0.04)',
        border: '1px solid var(--hairline-strong)',
        borderRadius: 12,
        color: 'var(--ink)',
        ...style,
      }}
    />
  );
}
