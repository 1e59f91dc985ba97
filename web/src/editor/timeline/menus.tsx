import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { HARD_CUT, TEXT_KINDS, TRANSITIONS, transitionWord } from '../model/vocabulary';

export function transitionGlyph(slug: string | null | undefined): string {
  return (transitionWord(slug) ?? HARD_CUT).glyph;
}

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

/**
 * Where a menu opened at a point goes: right of and below it, else leftward (its
 * right edge at `right`, the point by default) and upward (its bottom at `above`)
 * where it would cross the window's edge; never off the window's top or left.
 */
export interface MenuAnchor {
  x: number;
  y: number;
  right?: number;
  above?: number;
}

export function placeMenu(a: MenuAnchor, size: { w: number; h: number }, win: { w: number; h: number }): { left: number; top: number } {
  const left = a.x + size.w > win.w ? Math.max(0, (a.right ?? a.x) - size.w) : a.x;
  const top = a.y + size.h > win.h ? Math.max(0, (a.above ?? a.y) - size.h) : a.y;
  return { left, top };
}

export function Menu({ anchor, minWidth, children, testId }: { anchor: MenuAnchor; minWidth: number; children: ReactNode; testId: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState({ left: anchor.x, top: anchor.y });
  // Placed by the anchor's values, not its identity: a parent may pass a new object each render.
  const { x, y, right, above } = anchor;
  useLayoutEffect(() => {
    const r = ref.current?.getBoundingClientRect();
    if (!r) return;
    const next = placeMenu({ x, y, right, above }, { w: r.width, h: r.height }, { w: window.innerWidth, h: window.innerHeight });
    setAt((a) => (a.left === next.left && a.top === next.top ? a : next));
  }, [x, y, right, above]);
  return (
    <div
      ref={ref}
      role="menu"
      data-testid={testId}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
      style={{ position: 'fixed', left: at.left, top: at.top, zIndex: 50, minWidth, padding: 4, background: 'rgba(16, 16, 20, 0.96)', backdropFilter: 'blur(8px)', border: '1px solid var(--hairline-strong)', borderRadius: 10, boxShadow: '0 18px 40px rgba(0, 0, 0, 0.5)' }}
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

export function AddTextMenu({ anchor, onAdd }: { anchor: MenuAnchor; onAdd: (kind: string) => void }) {
  return (
    <Menu anchor={anchor} minWidth={220} testId="add-text-menu">
      {TEXT_KINDS.map((entry) => (
        <MenuButton key={entry.kind} hover="rgba(168, 132, 255, 0.14)" onClick={() => onAdd(entry.kind)}>
          <div style={{ fontWeight: 600, fontSize: 13 }}>{entry.label}</div>
          <div style={{ fontSize: 11, color: 'var(--ink-faint)', marginTop: 1 }}>{entry.hint}</div>
        </MenuButton>
      ))}
    </Menu>
  );
}

export function TransitionMenu({ anchor, current, onPick }: { anchor: MenuAnchor; current: string; onPick: (slug: string) => void }) {
  return (
    <Menu anchor={anchor} minWidth={190} testId="transition-menu">
      {TRANSITIONS.map((t) => (
        <MenuButton key={t.slug} current={current === t.slug} hover="rgba(255, 255, 255, 0.05)" onClick={() => onPick(t.slug)}>
          <span style={{ display: 'inline-block', width: 18, textAlign: 'center', color: 'var(--ink-faint)', marginRight: 8 }}>{t.glyph}</span>
          {t.label}
        </MenuButton>
      ))}
    </Menu>
  );
}
