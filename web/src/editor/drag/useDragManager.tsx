// The editor's own drag of media tiles and music beds onto timeline rows.
// Drop targets carry `data-drop-kind`; only a row with a handler for the
// dragged kind lights up or takes the drop.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { isModalOpen } from '../../ui/modalStack';

export const DRAG_THRESHOLD_PX = 4;

export interface LiveDrag {
  kind: string;
  id: string;
  label: string;
  x: number;
  y: number;
  hoverKind: string | null;
}

type DropHandler = (id: string) => void;
interface DropEntry {
  handler: DropHandler;
  accepts: (id: string) => boolean;
}

function dropKindAt(x: number, y: number): string | null {
  const el = document.elementFromPoint?.(x, y) ?? null;
  const target = el?.closest?.('[data-drop-kind]') ?? null;
  return target?.getAttribute('data-drop-kind') ?? null;
}

export function useDragManager() {
  const [drag, setDrag] = useState<LiveDrag | null>(null);
  // In a ref: a handler renewed between the press and the release is the one that runs.
  const handlers = useRef(new Map<string, DropEntry>());
  const cancelActive = useRef<(() => void) | null>(null);

  /** `accepts` tells whether that row takes this item; a row that refuses it does not light up. */
  const register = useCallback((kind: string, dropKind: string, handler: DropHandler, accepts: (id: string) => boolean = () => true) => {
    const key = `${kind}\u0000${dropKind}`;
    const entry = { handler, accepts };
    handlers.current.set(key, entry);
    return () => {
      if (handlers.current.get(key) === entry) handlers.current.delete(key);
    };
  }, []);

  const accepting = (kind: string, id: string, dropKind: string | null): string | null => {
    if (dropKind === null) return null;
    return handlers.current.get(`${kind}\u0000${dropKind}`)?.accepts(id) ? dropKind : null;
  };

  const startDrag = useCallback((kind: string, id: string, label: string, e: ReactMouseEvent | MouseEvent) => {
    if (e.button !== 0 || isModalOpen()) return;
    e.preventDefault();
    cancelActive.current?.();
    const x0 = e.clientX;
    const y0 = e.clientY;
    let live = false;
    const finish = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('blur', finish);
      cancelActive.current = null;
      setDrag(null);
    };
    const move = (ev: MouseEvent) => {
      if ((ev.buttons & 1) === 0) return finish();
      const dx = ev.clientX - x0;
      const dy = ev.clientY - y0;
      if (!live && dx * dx + dy * dy < DRAG_THRESHOLD_PX * DRAG_THRESHOLD_PX) return;
      live = true;
      setDrag({ kind, id, label, x: ev.clientX, y: ev.clientY, hoverKind: accepting(kind, id, dropKindAt(ev.clientX, ev.clientY)) });
    };
    const up = (ev: MouseEvent) => {
      const wasLive = live;
      finish();
      if (!wasLive) return;
      const dropKind = accepting(kind, id, dropKindAt(ev.clientX, ev.clientY));
      if (dropKind) handlers.current.get(`${kind}\u0000${dropKind}`)?.handler(id);
    };
    // Escape cancels the drag and nothing else: the editor never sees it.
    const key = (ev: KeyboardEvent) => {
      if (ev.key !== 'Escape') return;
      ev.preventDefault();
      ev.stopImmediatePropagation();
      finish();
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    window.addEventListener('keydown', key, true);
    window.addEventListener('blur', finish);
    cancelActive.current = finish;
  }, []);

  useEffect(() => () => cancelActive.current?.(), []);

  return { drag, startDrag, register };
}

export function DragLabel({ drag }: { drag: LiveDrag }) {
  return (
    <div
      data-testid="drag-label"
      style={{
        position: 'fixed',
        left: drag.x + 12,
        top: drag.y + 12,
        maxWidth: 280,
        overflow: 'hidden',
        textOverflow: 'ellipsis',
        whiteSpace: 'nowrap',
        background: 'rgba(20, 20, 24, 0.92)',
        color: 'var(--ink)',
        border: '1px solid var(--hairline-strong)',
        borderRadius: 8,
        padding: '6px 10px',
        fontSize: 12,
        fontWeight: 600,
        boxShadow: '0 10px 30px rgba(0,0,0,0.55)',
        zIndex: 200,
        pointerEvents: 'none',
      }}
    >
      {drag.label}
    </div>
  );
}
