import type { CSSProperties, ReactNode } from 'react';

export function SectionTitle({ children }: { children: ReactNode }) {
  return (
    <h2
      style={{
        fontSize: 11,
        fontWeight: 400,
        textTransform: 'uppercase',
        letterSpacing: '0.08em',
        color: 'var(--ink-faint)',
        marginBottom: 12,
      }}
    >
      {children}
    </h2>
  );
}

export function InfoRow({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12, padding: '6px 0', fontSize: 13 }}>
      <span style={{ color: 'var(--ink-muted)', flexShrink: 0 }}>{label}</span>
      <span style={{ color: 'var(--ink)', textAlign: 'right', minWidth: 0, overflowWrap: 'anywhere' }}>{value}</span>
    </div>
  );
}

export function Note({ children }: { children: ReactNode }) {
  return <p style={{ fontSize: 11, color: 'var(--ink-faint)', lineHeight: 1.5, margin: '12px 0 0' }}>{children}</p>;
}

export const mono = { fontFamily: 'ui-monospace, SFMono-Regular, Menlo, monospace' } as const;

/**
 * An e-mail address kept on one line: it never breaks at its hyphen, and one too long for its
 * column ends in an ellipsis with the whole address as its tooltip.
 */
export function Address({ children, style }: { children: string; style?: CSSProperties }) {
  return (
    <code
      data-testid="sender-address"
      title={children}
      style={{
        ...mono,
        whiteSpace: 'nowrap',
        display: 'inline-block',
        maxWidth: '100%',
        overflow: 'hidden',
        textOverflow: 'ellipsis',
        verticalAlign: 'bottom',
        ...style,
      }}
    >
      {children}
    </code>
  );
}
