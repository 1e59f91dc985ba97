import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';

export const TRANSITIONS: { slug: string; label: string; glyph: string }[] = [
  { slug: 'hard_cut', label: 'Hard cut', glyph: '|' },
  { slug: 'crossfade', label: 'Crossfade', glyph: '⊕' },
  { slug: 'dip_to_black', label: 'Dip to black', glyph: '▮' },
  { slug: 'dip_to_white', label: 'Dip to white', glyph: '▯' },
  { slug: 'slide_left', label: 'Slide left', glyph: '‹' },
  { slug: 'slide_right', label: 'Slide right', glyph: '›' },
];

export function transitionGlyph(slug: string | null | undefined): string {
  return TRANSITIONS.find((t) => t.slug === slug)?.glyph ?? '|';
}

export const ADD_TEXT = [
  { kind: 'caption', label: 'Add caption', hint: 'Short text overlay (3 s)' },
  { kind: 'title', label: 'Add title card', hint: 'Full-frame title (4 s)' },
  { kind: 'lower_third', label: 'Add lower-third', hint: 'Name strip (5 s)' },
];

/** Open menus close on Escape, an outside click or any scroll. */
export function useMenuDismiss(menuOpen: boolean, onClose: () => void): void {
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    if (!menuOpen) return;
    const close = () => closeRef.current();
    // Escape closes the menus and goes on to the editor, which does its own Escape too.
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    let armed = false;
    const arm = setTimeout(() => (armed = true), 0);
    const click = (e: MouseEvent) => {
      if (armed && e.button === 0 && !(e.target as Element | null)?.closest?.('[role="menu"]')) close();
    };
    const scroll = () => armed && close();
    window.addEventListener('keydown', key, true);
    window.addEventListener('mousedown', click, true);
    window.addEventListener('scroll', scroll, true);
    return () => {
      clearTimeout(arm);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('mousedown', click, true);
      window.removeEventListener('scroll', scroll, true);
    };
  }, [menuOpen]);
}

export function Menu({ x, y, minWidth, children, testId }: { x: number; y: number; minWidth: number; children: ReactNode; testId: string }) {
  return (
    <div
      role="menu"
      data-testid={testId}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
      style={{ position: 'fixed', left: x, top: y, zIndex: 50, minWidth, padding: 4, background: 'rgba(16, 16, 20, 0.96)', backdropFilter: 'blur(8px)', border: '1px solid var(--hairline-strong)', borderRadius: 10, boxShadow: '0 18px 40px rgba(0, 0, 0, 0.5)' }}
    >
      {children}
    </div>
  );
}

export function MenuButton({ children, onClick, hover, current }: { children: ReactNode; onClick: () => void; hover: string; current?: boolean }) {
  const [h, setH] = useState(false);
  return (
    <button
      type="button"
      role="menuitem"
      onClick={onClick}
      onMouseEnter={() => setH(true)}
      onMouseLeave={() => setH(false)}
      style={{ display: 'block', width: '100%', textAlign: 'left', padding: '8px 10px', borderRadius: 6, fontSize: 12, color: current ? 'var(--peach)' : 'var(--ink)', fontWeight: current ? 600 : 500, background: current ? 'rgba(255, 122, 89, 0.15)' : h ? hover : 'transparent' }}
    >
      {children}
    </button>
  );
}

export function AddTextMenu({ x, y, onAdd }: { x: number; y: number; onAdd: (kind: string) => void }) {
  return (
    <Menu x={x} y={y} minWidth={220} testId="add-text-menu">
      {ADD_TEXT.map((entry) => (
        <MenuButton key={entry.kind} hover="rgba(168, 132, 255, 0.14)" onClick={() => onAdd(entry.kind)}>
          <div style={{ fontWeight: 600, fontSize: 13 }}>{entry.label}</div>
          <div style={{ fontSize: 11, color: 'var(--ink-faint)', marginTop: 1 }}>{entry.hint}</div>
        </MenuButton>
      ))}
    </Menu>
  );
}

export function TransitionMenu({ x, y, current, onPick }: { x: number; y: number; current: string; onPick: (slug: string) => void }) {
  return (
    <Menu x={x} y={y} minWidth={190} testId="transition-menu">
      {TRANSITIONS.map((t) => (
        <MenuButton key={t.slug} current={current === t.slug} hover="rgba(255, 255, 255, 0.05)" onClick={() => onPick(t.slug)}>
          <span style={{ display: 'inline-block', width: 18, textAlign: 'center', color: 'var(--ink-faint)', marginRight: 8 }}>{t.glyph}</span>
          {t.label}
        </MenuButton>
      ))}
    </Menu>
  );
}
