// Small pieces shared by the editor's panels.

import type { CSSProperties, ReactNode } from 'react';
import { Button } from '../ui/Button';

/** The caption above a panel's field, and the look of its drop-downs (inspector and text panel). */
export const captionStyle: CSSProperties = { fontSize: 10, textTransform: 'uppercase', letterSpacing: '0.08em', color: 'var(--ink-faint)', marginBottom: 4 };

export const selectStyle: CSSProperties = {
  width: '100%', background: 'rgba(255,255,255,0.03)', border: '1px solid var(--hairline)', borderRadius: 10,
  padding: '8px 10px', fontSize: 13, color: 'var(--ink)',
};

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
    <Button variant={variant} size="sm" data-testid={testId} onClick={onClick} disabled={disabled} title={title} style={style}>
      {children}
    </Button>
  );
}
