import type { ReactNode } from 'react';
import { useAppVersion } from './useAppVersion';

// A plain stand-in for the screens that are still to come: it shows the
// program's version and how many About requests arrived from the menu.

export interface StartScreenProps {
  title: string;
  aboutEvents: number;
  children?: ReactNode;
}

export function StartScreen({ title, aboutEvents, children }: StartScreenProps) {
  const version = useAppVersion();
  return (
    <main
      style={{
        flex: 1,
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 12,
        color: 'var(--ink)',
      }}
    >
      <h1 style={{ fontFamily: "'Playfair Display', serif", fontStyle: 'italic', fontSize: 40 }}>
        Vorn Studio
      </h1>
      <p style={{ margin: 0, color: 'var(--ink-muted)' }}>{title}</p>
      <p style={{ margin: 0, color: 'var(--ink-faint)', fontSize: 13 }}>
        Version <span id="app-version">{version || '—'}</span>
      </p>
      <p style={{ margin: 0, color: 'var(--ink-faint)', fontSize: 13 }}>
        About requests: <span id="about-events">{aboutEvents}</span>
      </p>
      {children}
    </main>
  );
}
