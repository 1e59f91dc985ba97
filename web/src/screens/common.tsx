import { useEffect, useRef } from 'react';
import type { CSSProperties, ReactNode } from 'react';

/** A ref that reads false once the component is gone: late answers check it. */
export function useAlive(): { readonly current: boolean } {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

/** Today's calendar date where the user is, "YYYY-MM-DD". */
export function localIsoDate(now: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${String(now.getFullYear()).padStart(4, '0')}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}

export const VORN_FILTER = [{ name: 'Vorn Project', extensions: ['vorn'] }];

/** The one path a single-file open dialog answered, or null. */
export function singlePath(answer: string | string[] | null | undefined): string | null {
  if (typeof answer === 'string') return answer === '' ? null : answer;
  if (Array.isArray(answer) && answer.length === 1 && typeof answer[0] === 'string') return answer[0];
  return null;
}

/** Every path a multi-file open dialog answered, as a list. */
export function pathList(answer: string | string[] | null | undefined): string[] {
  if (typeof answer === 'string') return answer === '' ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === 'string' && p !== '');
  return [];
}

export const caption: CSSProperties = {
  fontSize: 11,
  textTransform: 'uppercase',
  letterSpacing: '0.08em',
  color: 'var(--ink-faint)',
};

export const displayFace: CSSProperties = { fontFamily: "'Playfair Display', serif", fontStyle: 'italic' };

/** Centres one card on the brand backdrop, with room around it. */
export function CentredCard({ width, children }: { width: number; children: ReactNode }) {
  return (
    <div style={{ height: '100%', overflowY: 'auto', display: 'flex', padding: 32 }}>
      <div style={{ margin: 'auto', width, maxWidth: '100%' }}>{children}</div>
    </div>
  );
}
