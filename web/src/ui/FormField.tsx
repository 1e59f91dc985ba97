import type { ReactNode } from 'react';

/** A caption over its control; the whole is one label, so a click focuses the control. */
export function FormField({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label style={{ display: 'block', marginBottom: 14 }}>
      <div
        style={{
          fontSize: 11,
          textTransform: 'uppercase',
          letterSpacing: '0.08em',
          color: 'var(--ink-faint)',
          marginBottom: 6,
        }}
      >
        {label}
      </div>
      {children}
    </label>
  );
}
