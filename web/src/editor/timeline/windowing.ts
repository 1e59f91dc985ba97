import { useRef } from 'react';

export interface ViewWindow {
  from: number;
  to: number;
}

/** The x range worth mounting: the visible part plus one viewport each side, in half-viewport steps. */
export function windowFor(scrollLeft: number, width: number): ViewWindow {
  const w = Math.max(width, 400);
  const half = w / 2;
  const q = Math.floor(scrollLeft / half) * half;
  return { from: q - w, to: q + 2 * w + half };
}

/**
 * The part of [start, end) inside the mounted window. Rows, the music block and
 * the marked range are as wide as the whole timeline; painting only this part
 * keeps the cost of a frame independent of the timeline's length.
 */
export function windowSpan(start: number, end: number, view: ViewWindow): { left: number; width: number; cutLeft: boolean; cutRight: boolean } | null {
  const left = Math.max(start, view.from);
  const right = Math.min(end, view.to);
  if (right <= left) return null;
  return { left, width: right - left, cutLeft: left > start, cutRight: right < end };
}

/**
 * Keys for the mounted items that re-use the keys of items that left the window for
 * those that entered it, so React updates elements in place while the view scrolls.
 * Removing elements from the scrolled content is the dearest thing the web view does
 * here: it repaints everything mounted.
 */
export function useSlotKeys(): (ids: readonly number[]) => Map<number, number> {
  const ref = useRef(new Map<number, number>());
  return (ids) => {
    const prev = ref.current;
    const next = new Map<number, number>();
    const used = new Set<number>();
    for (const id of ids) {
      const slot = prev.get(id);
      if (slot !== undefined) {
        next.set(id, slot);
        used.add(slot);
      }
    }
    let free = 0;
    for (const id of ids) {
      if (next.has(id)) continue;
      while (used.has(free)) free++;
      next.set(id, free);
      used.add(free);
    }
    ref.current = next;
    return next;
  };
}

/**
 * How many items of a kind to keep mounted: the most seen since `generation` last
 * changed (zoom, an edit), so a window holding one item fewer than the last one
 * keeps the spare element (mounted a little beyond the window) instead of removing it.
 */
export function useHighWater(count: number, generation: string): number {
  const ref = useRef({ generation, n: count });
  if (ref.current.generation !== generation) ref.current = { generation, n: count };
  else ref.current.n = Math.max(ref.current.n, count);
  return ref.current.n;
}

/** The range [a, b] grown to `n` indices within [0, len). */
export function grow(a: number, b: number, n: number, len: number): [number, number] {
  while (b - a + 1 < n && b < len - 1) b++;
  while (b - a + 1 < n && a > 0) a--;
  return [a, b];
}

/** Items in slot order, so a re-used key keeps its place and no element is moved. */
export function inSlotOrder<T>(items: readonly T[], idOf: (t: T) => number, slots: Map<number, number>): [number, T][] {
  return items.map((t) => [slots.get(idOf(t))!, t] as [number, T]).sort((a, b) => a[0] - b[0]);
}
