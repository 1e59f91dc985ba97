// The timeline's pointer gestures: reordering a clip, trimming a clip's edge and
// sliding or trimming a text clip. A trim or text drag is drawn from a draft until
// its release commits it; Escape drops the draft (or the reorder) and commits nothing.

import { useCallback, useRef, useState } from 'react';
import type { MouseEvent as ReactMouseEvent, RefObject } from 'react';
import type { FxClip, VideoClip } from '../../types';
import type { Draft } from '../model/draft';
import type { LaidClip } from '../model/ops';
import { startGesture } from '../gesture';
import { FX_DRAG_THRESHOLD_PX, fxDrag, reorderMove, reorderTarget, trimLeft, trimRight } from './trim';
import type { FxMode } from './trim';
import type { Run } from '../actions';
import type { Project } from '../../types';

/** What the gestures read of the panel's properties, as of the latest render. */
export interface GestureProps {
  project: Project;
  pxPerSec: number;
  run: Run;
  onDraft?: (draft: Draft | null) => void;
}

export type { Draft };

export interface Reorder {
  dragged: number;
  target: number;
}

export function useTimelineGestures(
  propsRef: RefObject<GestureProps>,
  layoutRef: RefObject<readonly LaidClip[]>,
  viewport: RefObject<HTMLDivElement | null>,
) {
  const [draft, setDraftNow] = useState<Draft | null>(null);
  const [reorder, setReorder] = useState<Reorder | null>(null);
  // A drag's draft reaches the panel and the editor (time display, inspector, preview) at
  // most once per frame; the release clears it and commits the last one as one edit.
  const frame = useRef<{ id: number | null; next: Draft | null }>({ id: null, next: null });
  const setDraft = useCallback((d: Draft | null) => {
    const f = frame.current;
    f.next = d;
    const apply = () => {
      f.id = null;
      setDraftNow(f.next);
      propsRef.current.onDraft?.(f.next);
    };
    if (d === null) {
      if (f.id !== null) cancelAnimationFrame(f.id);
      apply();
    } else if (f.id === null) f.id = requestAnimationFrame(apply);
  }, [propsRef]);

  const startReorder = useCallback((i: number, e: ReactMouseEvent) => {
    const el = viewport.current;
    let target = i;
    const started = startGesture(e, {
      onMove: (ev) => {
        if (!el) return;
        const p = ev.clientX - el.getBoundingClientRect().left + el.scrollLeft;
        target = reorderTarget(layoutRef.current, p, propsRef.current.pxPerSec);
        setReorder((r) => (r && r.target !== target ? { ...r, target } : r));
      },
      onEnd: () => {
        setReorder(null);
        const move = reorderMove(i, target);
        if (move) propsRef.current.run('reorderClip', { from: move[0], to: move[1] });
        return move !== null;
      },
      onCancel: () => setReorder(null),
    });
    if (started) setReorder({ dragged: i, target: i });
  }, [layoutRef, propsRef, viewport]);

  const startTrim = useCallback((i: number, side: 'left' | 'right', e: ReactMouseEvent) => {
    const p = propsRef.current;
    const clip = p.project.timeline.video_track[i];
    if (!clip) return;
    const item = p.project.media_pool.find((m) => m.id === clip.media_id);
    const base = { inMs: clip.in_ms, outMs: clip.out_ms, isPhoto: item?.kind === 'photo', sourceDurationMs: item ? item.duration_ms : null };
    const x0 = e.clientX;
    let patch: Partial<VideoClip> | null = null;
    startGesture(e, {
      onMove: (ev) => {
        const delta = ((ev.clientX - x0) / propsRef.current.pxPerSec) * 1000;
        const next = side === 'left' ? trimLeft(base, base.inMs + delta) : trimRight(base, base.outMs + delta);
        patch = next;
        setDraft({ kind: 'clip', idx: i, patch: next, edge: side === 'left' ? 'in' : 'out' });
      },
      onEnd: () => {
        setDraft(null);
        if (patch) propsRef.current.run('updateClip', { idx: i, patch, gesture: `trim-${side}-${i}-${Date.now()}` });
        return patch !== null;
      },
      onCancel: () => setDraft(null),
    });
  }, [propsRef, setDraft]);

  const startFxDrag = useCallback((i: number, mode: FxMode, e: ReactMouseEvent) => {
    const fx = propsRef.current.project.timeline.fx_track[i];
    if (!fx) return;
    e.stopPropagation();
    const x0 = e.clientX;
    let moved = false;
    let patch: Partial<FxClip> | null = null;
    startGesture(e, {
      onMove: (ev) => {
        const dx = ev.clientX - x0;
        if (!moved && Math.abs(dx) < FX_DRAG_THRESHOLD_PX) return;
        moved = true;
        const delta = Math.round((dx / propsRef.current.pxPerSec) * 1000);
        const next = fxDrag(mode, fx.start_ms, fx.duration_ms, delta);
        if (!next) return;
        patch = next;
        setDraft({ kind: 'fx', idx: i, patch: next });
      },
      onEnd: (ev) => {
        setDraft(null);
        if (patch) propsRef.current.run('updateFx', { idx: i, patch, gesture: `fx-${mode}-${i}-${Date.now()}` });
        // A click without a drag, on the body or on an edge, selects the clip (and keeps it
        // selected when it already is): a short caption is mostly edges at a wide zoom.
        if (!moved && ev) propsRef.current.run('selectFx', { idx: i, showText: true });
        return moved;
      },
      onCancel: () => setDraft(null),
    });
  }, [propsRef, setDraft]);

  return { draft, reorder, startReorder, startTrim, startFxDrag };
}
