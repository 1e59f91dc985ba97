// Small pieces shared by the editor's panels.

import type { CSSProperties, ReactNode } from 'react';

export function PanelHeading({ children }: { children: ReactNode }) {
  return (
    <div style={{ padding: '12px 16px 6px 16px', fontSize: 11, textTransform: 'uppercase', letterSpacing: '0.08em', color: 'var(--ink-faint)' }}>{children}</div>
  );
}

export function SidePanel({ side, children }: { side: 'left' | 'right'; children: ReactNode }) {
  const border = '1px solid var(--hairline)';
  return (
    <div style={{ background: 'var(--surface)', display: 'flex', flexDirection: 'column', minHeight: 0, borderRight: side === 'left' ? border : undefined, borderLeft: side === 'right' ? border : undefined }}>
      {children}
    </div>
  );
}

const VARIANTS: Record<string, CSSProperties> = {
  primary: { background: 'var(--brand-grad)', color: '#1a0e0a', fontWeight: 700, border: '1px solid transparent' },
  secondary: { background: 'rgba(255,255,255,0.06)', color: 'var(--ink)', fontWeight: 600, border: '1px solid var(--hairline-strong)' },
  ghost: { background: 'transparent', color: 'var(--ink-muted)', fontWeight: 600, border: '1px solid var(--hairline)' },
};

export function EditorButton(props: {
  variant?: 'primary' | 'secondary' | 'ghost';
  onClick?: () => void;
  disabled?: boolean;
  title?: string;
  style?: CSSProperties;
  children: ReactNode;
  testId?: string;
}) {
  const { variant = 'secondary', onClick, disabled, title, style, children, testId } = props;
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={onClick}
      disabled={disabled}
      title={title}
      style={{ ...VARIANTS[variant], borderRadius: 8, padding: '6px 12px', fontSize: 12, opacity: disabled ? 0.45 : 1, cursor: disabled ? 'not-allowed' : 'pointer', whiteSpace: 'nowrap', ...style }}
    >
      {children}
    </button>
  );
}
