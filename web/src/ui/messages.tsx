import type { CSSProperties, ReactNode } from 'react';

/** A failure, verbatim with its line breaks, in the error red. */
export function ErrorText({ children, style, size = 13 }: { children: ReactNode; style?: CSSProperties; size?: number }) {
  return (
    <div role="alert" style={{ color: 'var(--danger, #ff5d5d)', fontSize: size, whiteSpace: 'pre-wrap', ...style }}>
      {children}
    </div>
  );
}

/** A confirmation in the success green. */
export function SuccessText({ children, style, size = 13 }: { children: ReactNode; style?: CSSProperties; size?: number }) {
  return (
    <div role="status" style={{ color: 'var(--good, #7fd49b)', fontSize: size, whiteSpace: 'pre-wrap', ...style }}>
      {children}
    </div>
  );
}

/** A rejection's value as the text the core gave. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
