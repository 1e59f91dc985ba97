import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { CSSProperties, MouseEvent as ReactMouseEvent } from 'react';
import type { FxClip, Project, VideoClip } from '../../types';
import { clamp, layoutVideoTrack } from '../model/ops';
import { mediaDisplayName, musicDisplayName } from '../model/names';
import { useBedNames } from '../music/bedNames';
import type { LaidClip } from '../model/ops';
import { startGesture } from '../gesture';
import { Region } from '../profiling';
import { usePlayhead, wheelFactor } from '../transport/clock';
import type { PlayheadStore } from '../transport/clock';
import { ZoomControl } from '../transport/ZoomControl';
import { contentWidth, rulerSteps, rulerTicks } from './ruler';
import { FX_DRAG_THRESHOLD_PX, fxDrag, reorderMove, reorderTarget, trimLeft, trimRight } from './trim';
import type { FxMode } from './trim';

export interface TimelinePanelProps {
  project: Project;
  selectedIdx: number | null;
  pxPerSec: number;
  playhead: PlayheadStore;
  markInMs: number | null;
  markOutMs: number | null;
  dropHoverKind: string | null;
  onSelect: (i: number | null) => void;
  onUpdateClip: (i: number, patch: Partial<VideoClip>, gesture?: string) => void;
  onReorder: (from: number, to: number) => void;
  onZoom: (factor: number) => void;
  onZoomReset: () => void;
  selectedFxIdx: number | null;
  onSelectFx: (i: number | null) => void;
  onAddFx: (kind: string) => void;
  onUpdateFx: (i: number, patch: Partial<FxClip>, gesture?: string) => void;
  onSeek: (ms: number) => void;
  onOpenInspector: (i: number) => void;
}

const RULER_H = 24;
/** Horizontal period of the 45° empty-row stripes (16 px along the gradient line). */
const STRIPE_PERIOD = 16 * Math.SQRT2;
const ROWS = { video: 80, audio: 34, music: 42, text: 36 };
const LABEL_W = 84;
/** A minor tick's label: keeps the label's text node while showing nothing. */
export const TICK_BLANK = '\u200b';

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

const ADD_TEXT = [
  { kind: 'caption', label: 'Add caption', hint: 'Short text overlay (3 s)' },
  { kind: 'title', label: 'Add title card', hint: 'Full-frame title (4 s)' },
  { kind: 'lower_third', label: 'Add lower-third', hint: 'Name strip (5 s)' },
];

interface ViewWindow {
  from: number;
  to: number;
}

/** The x range worth mounting: the visible part plus one viewport each side, in half-viewport steps. */
function windowFor(scrollLeft: number, width: number): ViewWindow {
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
function useSlotKeys(): (ids: readonly number[]) => Map<number, number> {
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
function useHighWater(count: number, generation: string): number {
  const ref = useRef({ generation, n: count });
  if (ref.current.generation !== generation) ref.current = { generation, n: count };
  else ref.current.n = Math.max(ref.current.n, count);
  return ref.current.n;
}

/** The range [a, b] grown to `n` indices within [0, len). */
function grow(a: number, b: number, n: number, len: number): [number, number] {
  while (b - a + 1 < n && b < len - 1) b++;
  while (b - a + 1 < n && a > 0) a--;
  return [a, b];
}

/** Items in slot order, so a re-used key keeps its place and no element is moved. */
function inSlotOrder<T>(items: readonly T[], idOf: (t: T) => number, slots: Map<number, number>): [number, T][] {
  return items.map((t) => [slots.get(idOf(t))!, t] as [number, T]).sort((a, b) => a[0] - b[0]);
}

type Draft = { kind: 'clip'; idx: number; patch: Partial<VideoClip> } | { kind: 'fx'; idx: number; patch: Partial<FxClip> };

// The track with item `idx` patched (the same track when there is no such item).
function withPatch<T>(track: T[], idx: number, patch: Partial<T>): T[] {
  if (!track[idx]) return track;
  const next = [...track];
  next[idx] = { ...track[idx], ...patch };
  return next;
}

export function TimelinePanel(props: TimelinePanelProps) {
  const { project, pxPerSec, onSeek, onZoom } = props;
  // A trim or text drag in progress is drawn from this until its release commits it.
  const [draft, setDraft] = useState<Draft | null>(null);
  const savedTrack = project.timeline.video_track;
  const videoTrack = useMemo(
    () => (draft?.kind === 'clip' ? withPatch(savedTrack, draft.idx, draft.patch) : savedTrack),
    [savedTrack, draft],
  );
  const savedFx = project.timeline.fx_track;
  const fxTrack = useMemo(
    () => (draft?.kind === 'fx' ? withPatch(savedFx, draft.idx, draft.patch) : savedFx),
    [savedFx, draft],
  );
  const layout = useMemo(() => layoutVideoTrack(videoTrack), [videoTrack]);
  const clipSlotKeys = useSlotKeys();
  const fxSlotKeys = useSlotKeys();
  const tickSlotKeys = useSlotKeys();
  const savedLayout = useMemo(() => layoutVideoTrack(savedTrack), [savedTrack]);
  const total = layout.length ? layout[layout.length - 1].startMs + layout[layout.length - 1].durMs : 0;
  const W = contentWidth(total, pxPerSec);
  const viewport = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<ViewWindow>(() => windowFor(0, 1200));
  const [vw, setVw] = useState(1200);
  const [reorder, setReorder] = useState<{ dragged: number; target: number } | null>(null);
  const [addMenu, setAddMenu] = useState<{ x: number; y: number } | null>(null);
  const [transMenu, setTransMenu] = useState<{ idx: number; x: number; y: number } | null>(null);

  // Keep the mounted window in step with scrolling and size.
  useLayoutEffect(() => {
    const el = viewport.current;
    if (!el) return;
    // The width comes from the observer, so a scroll reads only scrollLeft and forces no layout.
    let width = el.clientWidth || 1200;
    setVw(width);
    const update = () => {
      const next = windowFor(el.scrollLeft, width);
      setView((v) => (v.from === next.from && v.to === next.to ? v : next));
    };
    update();
    el.addEventListener('scroll', update, { passive: true });
    const ro =
      typeof ResizeObserver !== 'undefined'
        ? new ResizeObserver((entries) => {
            const w = entries[entries.length - 1]?.contentRect.width;
            if (w) width = w;
            setVw(width);
            update();
          })
        : null;
    ro?.observe(el);
    return () => {
      el.removeEventListener('scroll', update);
      ro?.disconnect();
    };
  }, []);

  // Ctrl/Meta + wheel zooms; needs a listener that is not passive.
  const zoomRef = useRef(onZoom);
  zoomRef.current = onZoom;
  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      zoomRef.current(wheelFactor(e.deltaY));
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  }, []);

  // Open menus close on Escape (which they consume), an outside click or any scroll.
  const menuOpen = addMenu !== null || transMenu !== null;
  useEffect(() => {
    if (!menuOpen) return;
    const close = () => {
      setAddMenu(null);
      setTransMenu(null);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      close();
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

  const timeAt = (e: ReactMouseEvent): number => {
    const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
    return clamp(((e.clientX - rect.left) / pxPerSec) * 1000, 0, total);
  };

  const propsRef = useRef(props);
  propsRef.current = props;
  const layoutRef = useRef(layout);
  layoutRef.current = layout;

  const startReorder = useCallback((i: number, e: ReactMouseEvent) => {
    const el = viewport.current;
    const started = startGesture(e, {
      onMove: (ev) => {
        if (!el) return;
        const p = ev.clientX - el.getBoundingClientRect().left + el.scrollLeft;
        const target = reorderTarget(layoutRef.current, p, propsRef.current.pxPerSec);
        setReorder((r) => (r && r.target !== target ? { ...r, target } : r));
      },
      onEnd: () => {
        setReorder((r) => {
          const move = r ? reorderMove(r.dragged, r.target) : null;
          if (move) queueMicrotask(() => propsRef.current.onReorder(move[0], move[1]));
          return null;
        });
      },
    });
    if (started) setReorder({ dragged: i, target: i });
  }, []);

  const startTrim = useCallback((i: number, side: 'left' | 'right', e: ReactMouseEvent) => {
    const p = propsRef.current;
    const clip = p.project.timeline.video_track[i];
    if (!clip) return;
    const item = p.project.media_pool.find((m) => m.id === clip.media_id);
    const base = { inMs: clip.in_ms, outMs: clip.out_ms, isPhoto: item?.kind === 'photo', sourceDurationMs: item ? item.duration_ms : null };
    const x0 = e.clientX;
    // The editor sees the trim once, at the release: one undo step, and no editor render per move.
    let patch: Partial<VideoClip> | null = null;
    startGesture(e, {
      onMove: (ev) => {
        const delta = ((ev.clientX - x0) / propsRef.current.pxPerSec) * 1000;
        const next = side === 'left' ? trimLeft(base, base.inMs + delta) : trimRight(base, base.outMs + delta);
        patch = next;
        setDraft({ kind: 'clip', idx: i, patch: next });
      },
      onEnd: () => {
        setDraft(null);
        if (patch) propsRef.current.onUpdateClip(i, patch, `trim-${side}-${i}-${Date.now()}`);
      },
    });
  }, []);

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
        if (patch) propsRef.current.onUpdateFx(i, patch, `fx-${mode}-${i}-${Date.now()}`);
        if (!moved && mode === 'slide' && ev) {
          const p = propsRef.current;
          p.onSelectFx(p.selectedFxIdx === i ? null : i);
        }
      },
    });
  }, []);

  const openTransition = useCallback((i: number, x: number, y: number) => setTransMenu({ idx: i, x, y }), []);
  const select = useCallback((i: number) => propsRef.current.onSelect(i), []);
  const inspect = useCallback((i: number) => propsRef.current.onOpenInspector(i), []);
  const pool = project.media_pool;
  const poolById = useMemo(() => new Map(pool.map((m) => [m.id, m])), [pool]);
  const defaultTransition = project.settings.default_transition;

  const inView = layout.filter((c) => {
    const x = (c.startMs / 1000) * pxPerSec;
    const w = Math.max(40, (c.durMs / 1000) * pxPerSec);
    return x + w >= view.from && x <= view.to;
  });
  const generation = `${pxPerSec}|${vw}|${layout.length}|${fxTrack.length}`;
  const clipCount = useHighWater(inView.length, generation);
  const visibleClips = inView.length === 0 ? inView : (() => {
    const [a, b] = grow(inView[0].idx, inView[inView.length - 1].idx, clipCount, layout.length);
    return layout.slice(a, b + 1);
  })();
  // While a clip is trimmed, the clips after it keep their saved places inside one
  // shifted group: a move changes one transform instead of moving every later block.
  const trimmed = draft?.kind === 'clip' && savedLayout[draft.idx] && layout[draft.idx] ? draft.idx : null;
  const shiftPx = trimmed == null ? 0 : ((layout[trimmed].durMs - savedLayout[trimmed].durMs) / 1000) * pxPerSec;
  const fixedClips = trimmed == null ? visibleClips : visibleClips.filter((c) => c.idx <= trimmed);
  const shiftedClips = trimmed == null ? [] : visibleClips.filter((c) => c.idx > trimmed).map((c) => savedLayout[c.idx]);
  const shifted = (children: React.ReactNode) =>
    trimmed == null ? null : <div style={{ position: 'absolute', left: 0, top: 0, bottom: 0, transform: `translateX(${shiftPx}px)`, willChange: 'transform' }}>{children}</div>;
  const clipSlots = clipSlotKeys(visibleClips.map((c) => c.idx));
  const clipBlock = ([slot, c]: [number, LaidClip]) => {
    const item = poolById.get(c.clip.media_id);
    return (
      <ClipBlock
        key={slot}
        idx={c.idx}
        clip={c.clip}
        startMs={c.startMs}
        durMs={c.durMs}
        label={item ? mediaDisplayName(item) : c.clip.media_id.slice(0, 6)}
        transition={c.clip.transition_in ?? defaultTransition}
        pxPerSec={pxPerSec}
        sourceDurationMs={item ? item.duration_ms : c.clip.out_ms}
        isPhoto={item?.kind === 'photo'}
        selected={props.selectedIdx === c.idx}
        ghost={reorder?.dragged === c.idx}
        onSelect={select}
        onOpenInspector={inspect}
        onStartReorder={startReorder}
        onStartTrim={startTrim}
        onPickTransition={openTransition}
      />
    );
  };
  const audioBlock = ([slot, c]: [number, LaidClip]) => (
    <AudioBlock key={slot} idx={c.idx} clip={c.clip} startMs={c.startMs} durMs={c.durMs} pxPerSec={pxPerSec} isPhoto={poolById.get(c.clip.media_id)?.kind === 'photo'} onUpdateClip={props.onUpdateClip} />
  );
  const visibleFx: number[] = [];
  fxTrack.forEach((fx, i) => {
    const x = (fx.start_ms / 1000) * pxPerSec;
    const w = Math.max(36, (fx.duration_ms / 1000) * pxPerSec);
    if (x + w >= view.from && x <= view.to) visibleFx.push(i);
  });
  const tickCount = useHighWater(rulerTicks(W, pxPerSec, Math.max(0, view.from), view.to).length, generation);
  const ticks = useMemo(() => {
    // The window's ticks, grown to the usual count with the ticks just after (or before) it.
    const pad = tickCount * rulerSteps(pxPerSec).minor * pxPerSec;
    const all = rulerTicks(W, pxPerSec, Math.max(0, view.from - pad), view.to + pad);
    let i0 = all.findIndex((t) => t.x >= Math.max(0, view.from));
    if (i0 < 0) i0 = all.length;
    i0 = Math.max(0, Math.min(i0, all.length - tickCount));
    return all.slice(i0, i0 + tickCount);
  }, [W, pxPerSec, view.from, view.to, tickCount]);
  const tickSlots = tickSlotKeys(ticks.map((t) => t.t));
  // Text clips are not ordered by time: spare ones are the nearest to the window.
  const fxCount = useHighWater(visibleFx.length, generation);
  if (visibleFx.length < fxCount) {
    const centre = (view.from + view.to) / 2;
    const taken = new Set(visibleFx);
    const rest = fxTrack.map((fx, i) => [Math.abs((fx.start_ms / 1000) * pxPerSec - centre), i]).filter(([, i]) => !taken.has(i)).sort((p, q) => p[0] - q[0]);
    for (const [, i] of rest.slice(0, fxCount - visibleFx.length)) visibleFx.push(i);
  }
  const fxSlots = fxSlotKeys(visibleFx);

  const { markInMs, markOutMs, dropHoverKind } = props;
  const music = project.timeline.music_track[0];
  const musicItem = music?.media_id ? poolById.get(music.media_id) : undefined;
  const bedNames = useBedNames(music?.bed_id);
  const musicName = musicDisplayName(project, bedNames) ?? '(unknown)';
  const rowBase: CSSProperties = { position: 'relative', cursor: 'crosshair' };
  // Row backgrounds and lines are painted over the mounted window only.
  const paint = windowSpan(0, W, view);
  const videoBg = dropHoverKind === 'video-track' ? 'rgba(255,122,89,0.10)' : layout.length === 0 ? 'repeating-linear-gradient(45deg, rgba(255,255,255,0.02) 0 8px, transparent 8px 16px)' : undefined;
  const audioBg = 'rgba(255,255,255,0.015)';
  const musicBg = dropHoverKind === 'music-track' ? 'rgba(127,212,155,0.18)' : music ? 'rgba(127,212,155,0.04)' : 'repeating-linear-gradient(45deg, rgba(127,212,155,0.04) 0 8px, transparent 8px 16px)';
  const textBg = fxTrack.length ? 'rgba(168,132,255,0.04)' : 'repeating-linear-gradient(45deg, rgba(168,132,255,0.04) 0 8px, transparent 8px 16px)';
  const striped = (bg: string | undefined) => bg?.startsWith('repeating') === true;
  // Plain row colours and lines are the same at every x: one viewport-wide backdrop that
  // sticks to the viewport draws them and never changes while scrolling.
  const backdrop = (
    <div aria-hidden data-testid="timeline-backdrop" style={{ position: 'sticky', left: 0, width: vw, height: 0, pointerEvents: 'none' }}>
      {[
        [0, RULER_H, undefined],
        [RULER_H, ROWS.video, videoBg],
        [RULER_H + ROWS.video, ROWS.audio, audioBg],
        [RULER_H + ROWS.video + ROWS.audio, ROWS.music, musicBg],
        [RULER_H + ROWS.video + ROWS.audio + ROWS.music, ROWS.text, textBg],
      ].map(([top, height, bg], k) => (
        <div key={k} style={{ position: 'absolute', left: 0, right: 0, top: top as number, height: height as number, background: striped(bg as string | undefined) ? undefined : (bg as string | undefined), borderBottom: '1px solid var(--hairline)' }} />
      ))}
    </div>
  );
  // Stripes (an empty row) belong to the content, so they are drawn over the mounted window.
  const strip = (background: string | undefined) => {
    if (!paint || !striped(background)) return null;
    // Stripes start at the strip's bottom-left corner: a left edge on their period keeps them still as the window moves.
    const left = background?.startsWith('repeating') ? Math.floor(paint.left / STRIPE_PERIOD) * STRIPE_PERIOD : paint.left;
    const width = paint.left + paint.width - left;
    return <div aria-hidden style={{ position: 'absolute', top: 0, bottom: 0, left, width, background, backgroundOrigin: 'border-box', pointerEvents: 'none' }} />;
  };
  const emptyText: CSSProperties = { position: 'absolute', left: 0, right: 0, top: 0, bottom: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', color: 'var(--ink-faint)' };
  const emptyTextInner = (e: ReactMouseEvent) => e.stopPropagation();

  return (
    <div data-testid="timeline" style={{ height: 340, flexShrink: 0, background: 'var(--surface-alt)', borderTop: '1px solid var(--hairline)', position: 'relative' }}>
      <div ref={viewport} data-testid="timeline-viewport" style={{ position: 'absolute', inset: 0, overflowX: 'auto', overflowY: 'hidden' }}>
        <div data-testid="timeline-content" style={{ position: 'relative', width: W, minHeight: '100%' }}>
          {backdrop}
          <Region id="timeline-rows">
          <div data-testid="ruler" onClick={(e) => onSeek(timeAt(e))} style={{ position: 'relative', height: RULER_H, fontSize: 10, color: 'var(--ink-faint)', cursor: 'crosshair' }}>
            {inSlotOrder(ticks, (t) => t.t, tickSlots).map(([slot, t]) => (
              <div key={slot} style={{ position: 'absolute', left: t.x, top: 0, bottom: 0, width: 1, background: t.major ? 'var(--hairline-strong)' : 'var(--hairline)' }}>
                {/* Always there with one text node (a zero-width space on minor ticks): an empty
                    string would remove the node and a label would add it again, and removing
                    anything from the scrolled content is dear. */}
                <span style={{ position: 'absolute', left: 4, top: 4, whiteSpace: 'nowrap', lineHeight: 1 }}>{t.label ?? TICK_BLANK}</span>
              </div>
            ))}
            {markInMs != null ? <MarkFlag x={(markInMs / 1000) * pxPerSec} letter="I" colour="#7fd49b" /> : null}
            {markOutMs != null ? <MarkFlag x={(markOutMs / 1000) * pxPerSec} letter="O" colour="#ff5d5d" /> : null}
          </div>
          {markInMs != null && markOutMs != null && markOutMs > markInMs ? <MarkedRange from={(markInMs / 1000) * pxPerSec} to={(markOutMs / 1000) * pxPerSec} view={view} /> : null}
          {/* Video */}
          <div
            data-drop-kind="video-track"
            data-testid="row-video"
            onClick={(e) => {
              if (e.target !== e.currentTarget) return;
              props.onSelect(null);
              onSeek(timeAt(e));
            }}
            style={{
              ...rowBase,
              height: ROWS.video,
              outline: dropHoverKind === 'video-track' ? '1px dashed var(--peach)' : undefined,
              outlineOffset: -1,
            }}
          >
            {strip(videoBg)}
            <TrackLabel text="Video" />
            {inSlotOrder(fixedClips, (c) => c.idx, clipSlots).map(clipBlock)}
            {shifted(inSlotOrder(shiftedClips, (c) => c.idx, clipSlots).map(clipBlock))}
            {reorder && reorder.target !== reorder.dragged ? <DropMarker x={dropMarkerX(layout, reorder.target, pxPerSec)} /> : null}
            {layout.length === 0 ? (
              <div style={{ ...emptyText, fontSize: 12 }} onClick={emptyTextInner}>
                <span>Drag media from the left panel onto this track.</span>
              </div>
            ) : null}
          </div>
          {/* Audio */}
          <div data-testid="row-audio" onClick={(e) => e.target === e.currentTarget && onSeek(timeAt(e))} style={{ ...rowBase, height: ROWS.audio }}>
            <TrackLabel text="Audio" />
            {inSlotOrder(fixedClips, (c) => c.idx, clipSlots).map(audioBlock)}
            {shifted(inSlotOrder(shiftedClips, (c) => c.idx, clipSlots).map(audioBlock))}
            {layout.length === 0 ? <div style={{ ...emptyText, fontSize: 10 }} onClick={emptyTextInner}>Audio</div> : null}
          </div>
          {/* Music */}
          <div
            data-drop-kind="music-track"
            data-testid="row-music"
            onClick={(e) => e.target === e.currentTarget && onSeek(timeAt(e))}
            style={{
              ...rowBase,
              height: ROWS.music,
              outline: dropHoverKind === 'music-track' ? '1px dashed #7fd49b' : undefined,
              outlineOffset: -1,
            }}
          >
            {strip(musicBg)}
            <TrackLabel text="Music" />
            {music ? (
              <MusicBlock title={musicItem?.path ?? musicName} label={`♫ ${musicName}`} width={Math.max(80, (total / 1000) * pxPerSec)} view={view} />
            ) : (
              <div style={{ ...emptyText, fontSize: 11 }} onClick={emptyTextInner}>
                Drag a music bed — or any audio from the media pool — onto this row.
              </div>
            )}
          </div>
          {/* Text */}
          <div
            data-testid="row-text"
            onClick={(e) => e.target === e.currentTarget && onSeek(timeAt(e))}
            onContextMenu={(e) => {
              e.preventDefault();
              setAddMenu({ x: e.clientX, y: e.clientY });
            }}
            style={{ ...rowBase, height: ROWS.text }}
          >
            {strip(textBg)}
            <TrackLabel text="Text" />
            {inSlotOrder(visibleFx, (i) => i, fxSlots).map(([slot, i]) => (
              <FxBlock key={slot} idx={i} fx={fxTrack[i]} pxPerSec={pxPerSec} selected={props.selectedFxIdx === i} onStart={startFxDrag} />
            ))}
            {fxTrack.length === 0 ? (
              <div style={{ ...emptyText, fontSize: 11 }} onClick={emptyTextInner}>
                Captions & titles — add from the Text panel on the right.
              </div>
            ) : null}
          </div>
          </Region>
          <Playhead store={props.playhead} pxPerSec={pxPerSec} total={total} onSeek={onSeek} />
        </div>
      </div>
      <ZoomControl pxPerSec={pxPerSec} onZoom={onZoom} onReset={props.onZoomReset} />
      {addMenu ? (
        <Menu x={addMenu.x} y={addMenu.y} minWidth={220} testId="add-text-menu">
          {ADD_TEXT.map((entry) => (
            <MenuButton
              key={entry.kind}
              hover="rgba(168, 132, 255, 0.14)"
              onClick={() => {
                setAddMenu(null);
                props.onAddFx(entry.kind);
              }}
            >
              <div style={{ fontWeight: 600, fontSize: 13 }}>{entry.label}</div>
              <div style={{ fontSize: 11, color: 'var(--ink-faint)', marginTop: 1 }}>{entry.hint}</div>
            </MenuButton>
          ))}
        </Menu>
      ) : null}
      {transMenu ? (
        <Menu x={transMenu.x} y={transMenu.y} minWidth={190} testId="transition-menu">
          {TRANSITIONS.map((t) => {
            const clip = project.timeline.video_track[transMenu.idx];
            const current = (clip?.transition_in ?? defaultTransition) === t.slug;
            return (
              <MenuButton
                key={t.slug}
                current={current}
                hover="rgba(255, 255, 255, 0.05)"
                onClick={() => {
                  setTransMenu(null);
                  props.onUpdateClip(transMenu.idx, { transition_in: t.slug });
                }}
              >
                <span style={{ display: 'inline-block', width: 18, textAlign: 'center', color: 'var(--ink-faint)', marginRight: 8 }}>{t.glyph}</span>
                {t.label}
              </MenuButton>
            );
          })}
        </Menu>
      ) : null}
    </div>
  );
}

function dropMarkerX(layout: readonly LaidClip[], target: number, pxPerSec: number): number {
  if (target <= 0 || layout.length === 0) return 0;
  if (target >= layout.length) {
    const last = layout[layout.length - 1];
    return ((last.startMs + last.durMs) / 1000) * pxPerSec;
  }
  return (layout[target].startMs / 1000) * pxPerSec;
}

function TrackLabel({ text }: { text: string }) {
  return (
    <div
      style={{ position: 'sticky', left: 0, width: LABEL_W, height: '100%', zIndex: 3, pointerEvents: 'none', display: 'flex', alignItems: 'center', padding: '0 10px', fontSize: 10, fontWeight: 700, letterSpacing: '0.1em', textTransform: 'uppercase', color: 'var(--ink-faint)', background: 'linear-gradient(90deg, rgba(20,20,24,0.95) 0%, rgba(20,20,24,0.7) 80%, transparent 100%)', borderRight: '1px solid var(--hairline)' }}
    >
      {text}
    </div>
  );
}

function MarkFlag({ x, letter, colour }: { x: number; letter: string; colour: string }) {
  return (
    <div style={{ position: 'absolute', left: x - 6, top: 2, fontSize: 9, fontWeight: 700, color: colour, background: 'var(--bg)', border: `1px solid ${colour}`, borderRadius: 3, padding: '0 4px', lineHeight: '14px', pointerEvents: 'none' }}>{letter}</div>
  );
}

function MarkedRange({ from, to, view }: { from: number; to: number; view: ViewWindow }) {
  const span = windowSpan(from, to, view);
  if (!span) return null;
  return <div style={{ position: 'absolute', top: RULER_H, bottom: 0, left: span.left, width: span.width, background: 'rgba(127,212,155,0.10)', pointerEvents: 'none' }} />;
}

const MUSIC_LEFT = 6;
const MUSIC_H = ROWS.music - 8;
const MUSIC_ALPHA = [0.4, 0.15];
const MUSIC_CHUNK = 512;

/**
 * The music bed's block, as long as the timeline, drawn as fixed pieces over the
 * mounted window only. Pieces keep their places and their keys are re-used as the
 * view moves (a piece that grows or moves repaints all it covers). Each piece's 135°
 * gradient has the colours the whole block has at its corners, so together they look
 * like the one block.
 */
const MusicBlock = memo(function MusicBlock({ title, label, width, view }: { title: string; label: string; width: number; view: ViewWindow }) {
  const slotKeys = useSlotKeys();
  const lastChunk = Math.ceil(width / MUSIC_CHUNK) - 1;
  const from = Math.max(0, Math.floor((view.from - MUSIC_LEFT) / MUSIC_CHUNK));
  const to = Math.min(lastChunk, Math.floor((view.to - MUSIC_LEFT) / MUSIC_CHUNK));
  const count = useHighWater(Math.max(0, to - from + 1), String(width));
  const [first, last] = to < from ? [from, to] : grow(from, to, count, lastChunk + 1);
  const chunks: number[] = [];
  for (let k = first; k <= last; k++) chunks.push(k);
  const slots = slotKeys(chunks);
  const alpha = (t: number) => (MUSIC_ALPHA[0] + (MUSIC_ALPHA[1] - MUSIC_ALPHA[0]) * t).toFixed(4);
  const border = '1px solid rgba(127,212,155,0.5)';
  return (
    <div data-testid="music-block" title={title} onClick={(e) => e.stopPropagation()} style={{ position: 'absolute', left: MUSIC_LEFT, top: 4, width: 0, height: MUSIC_H }}>
      {inSlotOrder(chunks, (k) => k, slots).map(([slot, k]) => {
        const x0 = k * MUSIC_CHUNK;
        const x1 = Math.min(width, x0 + MUSIC_CHUNK);
        const isFirst = k === 0;
        const isLast = x1 >= width;
        const l = isFirst ? 6 : 0;
        const r = isLast ? 6 : 0;
        const background = `linear-gradient(135deg, rgba(127,212,155,${alpha(x0 / (width + MUSIC_H))}), rgba(127,212,155,${alpha((x1 + MUSIC_H) / (width + MUSIC_H))}))`;
        return (
          <div
            key={slot}
            style={{ position: 'absolute', left: x0, width: x1 - x0, top: 0, height: MUSIC_H, background, backgroundOrigin: 'border-box', borderTop: border, borderBottom: border, borderLeft: isFirst ? border : 'none', borderRight: isLast ? border : 'none', borderRadius: `${l}px ${r}px ${r}px ${l}px` }}
          />
        );
      })}
      <span style={{ position: 'absolute', top: 5, left: 9, width: Math.min(2048, Math.max(0, width - 18)), fontSize: 11, fontWeight: 600, color: 'var(--ink)', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{label}</span>
    </div>
  );
});

function DropMarker({ x }: { x: number }) {
  return <div data-testid="drop-marker" style={{ position: 'absolute', left: x - 1, top: 0, bottom: 0, width: 2, background: 'var(--ink)', boxShadow: '0 0 8px rgba(255,255,255,0.6)', pointerEvents: 'none', zIndex: 5 }} />;
}

const Playhead = memo(function Playhead({ store, pxPerSec, total, onSeek }: { store: PlayheadStore; pxPerSec: number; total: number; onSeek: (ms: number) => void }) {
  const ms = usePlayhead(store);
  const x = (ms / 1000) * pxPerSec;
  const press = (e: ReactMouseEvent) => {
    // Computed from the press, so the playhead stays under the pointer past either end.
    const x0 = e.clientX;
    const p0 = store.get();
    startGesture(e, {
      onMove: (ev) => onSeek(clamp(p0 + ((ev.clientX - x0) / pxPerSec) * 1000, 0, total)),
      onEnd: () => undefined,
    });
  };
  return (
    <div
      data-testid="playhead"
      title="Playhead · drag to scrub · click ruler to seek"
      onMouseDown={press}
      style={{ position: 'absolute', top: 0, bottom: 0, left: 0, width: 2, transform: `translateX(${x - 1}px)`, background: 'var(--peach)', cursor: 'ew-resize', zIndex: 6, willChange: 'transform' }}
    >
      {/* The glow as a gradient: a blurred shadow is re-drawn on every move. */}
      <div style={{ position: 'absolute', top: 0, bottom: 0, left: -12, width: 26, background: 'linear-gradient(90deg, rgba(255,122,89,0) 0%, rgba(255,122,89,0.16) 42%, rgba(255,122,89,0.16) 58%, rgba(255,122,89,0) 100%)', pointerEvents: 'none' }} />
      <div style={{ position: 'absolute', left: -7, top: 0, width: 16, height: 14, background: 'var(--peach)', clipPath: 'polygon(50% 100%, 0 0, 100% 0)' }} />
    </div>
  );
});

interface ClipBlockProps {
  idx: number;
  clip: VideoClip;
  startMs: number;
  durMs: number;
  label: string;
  transition: string;
  pxPerSec: number;
  sourceDurationMs: number;
  isPhoto: boolean;
  selected: boolean;
  ghost: boolean;
  onSelect: (i: number) => void;
  onOpenInspector: (i: number) => void;
  onStartReorder: (i: number, e: ReactMouseEvent) => void;
  onStartTrim: (i: number, side: 'left' | 'right', e: ReactMouseEvent) => void;
  onPickTransition: (i: number, x: number, y: number) => void;
}

const s2 = (ms: number) => (ms / 1000).toFixed(2);

export const ClipBlock = memo(function ClipBlock(p: ClipBlockProps) {
  const { pxPerSec } = p;
  const i = p.idx;
  const { in_ms: inMs, out_ms: outMs } = p.clip;
  const d = s2(Math.max(0, outMs - inMs));
  const left = (p.startMs / 1000) * pxPerSec;
  const width = Math.max(40, (p.durMs / 1000) * pxPerSec);
  const tip = [
    `Clip #${i + 1} · ${d}s on timeline`,
    p.isPhoto ? 'Photo · drag right edge to hold longer (up to 10 min)' : `Source ${s2(inMs)}s → ${s2(outMs)}s`,
    'Click to select · double-click for Inspector · drag body to reorder · drag edges to trim',
  ].join('\n');
  const leftTip = p.isPhoto ? `Drag to shorten still (current ${d}s)` : inMs > 0 ? `Drag to trim from start (${s2(inMs)}s of headroom)` : 'At source start — drag right to trim into the clip';
  const rightTip = p.isPhoto
    ? `Drag to extend still (current ${d}s) — photos are not capped by source duration`
    : outMs < p.sourceDurationMs
      ? `Drag to trim from end (${s2(p.sourceDurationMs - outMs)}s of headroom)`
      : 'At source end — drag left to trim into the clip';
  return (
    <div
      data-testid="clip-block"
      data-idx={i}
      title={tip}
      onClick={(e) => {
        e.stopPropagation();
        if (!(e.target as Element).closest('[data-badge]')) p.onSelect(i);
      }}
      onDoubleClick={(e) => {
        e.stopPropagation();
        p.onOpenInspector(i);
      }}
      style={{
        position: 'absolute',
        left,
        width,
        top: 6,
        bottom: 6,
        borderRadius: 6,
        background: 'var(--brand-grad)',
        color: '#1a0e0a',
        fontSize: 11,
        fontWeight: 600,
        padding: '4px 12px',
        // No clipping here: a rounded clip over each positioned part is dear to paint. The
        // label clips itself and the edge handles carry the corners.
        userSelect: 'none',
        cursor: 'grab',
        // Only the selected block glows: a blurred shadow under every block was the dearest thing to paint.
        boxShadow: p.selected ? '0 2px 10px rgba(255,122,89,0.45)' : undefined,
        outline: p.selected ? '2px solid var(--ink)' : undefined,
        opacity: p.ghost ? 0.35 : 1,
        zIndex: p.selected ? 2 : 1,
      }}
    >
      <div style={{ position: 'absolute', left: 8, right: 8, top: 0, bottom: 0, cursor: 'grab' }} onMouseDown={(e) => p.onStartReorder(i, e)} />
      <span style={{ position: 'relative', display: 'block', pointerEvents: 'none', paddingLeft: i > 0 ? 22 : 0, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{p.label}</span>
      {i > 0 ? <TransitionBadge slug={p.transition} onOpen={(x, y) => p.onPickTransition(i, x, y)} /> : null}
      <TrimHandle side="left" title={leftTip} onMouseDown={(e) => p.onStartTrim(i, 'left', e)} />
      <TrimHandle side="right" title={rightTip} onMouseDown={(e) => p.onStartTrim(i, 'right', e)} />
      <span style={{ position: 'absolute', right: 14, top: 4, fontSize: 9, fontWeight: 700, opacity: 0.6, pointerEvents: 'none' }}>#{i + 1}</span>
    </div>
  );
});

function TransitionBadge({ slug, onOpen }: { slug: string; onOpen: (x: number, y: number) => void }) {
  const [hover, setHover] = useState(false);
  return (
    <span
      data-badge
      data-testid="transition-badge"
      title={`Transition · ${slug}\nClick to change`}
      onMouseDown={(e) => e.stopPropagation()}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClick={(e) => {
        e.stopPropagation();
        const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
        onOpen(r.left, r.bottom + 6);
      }}
      style={{ position: 'absolute', left: 4, top: 4, zIndex: 2, border: `1px solid ${hover ? 'var(--peach)' : 'var(--hairline-strong)'}`, background: 'var(--bg)', color: hover ? 'var(--ink)' : 'var(--ink-muted)', fontSize: 10, padding: '2px 7px', lineHeight: 1, borderRadius: 8, cursor: 'pointer' }}
    >
      {transitionGlyph(slug)}
    </span>
  );
}

export function TrimHandle({ side, title, onMouseDown }: { side: 'left' | 'right'; title: string; onMouseDown: (e: ReactMouseEvent) => void }) {
  const [hover, setHover] = useState(false);
  const grad = hover
    ? side === 'left'
      ? 'linear-gradient(90deg, rgba(255,122,89,0.55) 0%, rgba(255,122,89,0) 100%)'
      : 'linear-gradient(90deg, rgba(255,122,89,0) 0%, rgba(255,122,89,0.55) 100%)'
    : side === 'left'
      ? 'linear-gradient(90deg, rgba(0,0,0,0.55) 0%, rgba(0,0,0,0) 100%)'
      : 'linear-gradient(90deg, rgba(0,0,0,0) 0%, rgba(0,0,0,0.55) 100%)';
  return (
    <div
      data-testid={`trim-${side}`}
      title={title}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onMouseDown={(e) => {
        e.stopPropagation();
        onMouseDown(e);
      }}
      style={{ position: 'absolute', top: 0, bottom: 0, [side]: 0, width: hover ? 26 : 16, cursor: 'ew-resize', background: grad, borderRadius: side === 'left' ? '6px 0 0 6px' : '0 6px 6px 0', zIndex: 3, transition: 'width 0.12s ease, background 0.12s ease' }}
    >
      <div style={{ position: 'absolute', [side]: 3, top: '18%', bottom: '18%', width: hover ? 4 : 3, borderRadius: 2, background: hover ? 'var(--ink)' : 'rgba(255,255,255,0.85)', transition: 'all 0.12s' }} />
    </div>
  );
}

const AudioBlock = memo(function AudioBlock({ idx, clip, startMs, durMs, pxPerSec, isPhoto, onUpdateClip }: { idx: number; clip: VideoClip; startMs: number; durMs: number; pxPerSec: number; isPhoto: boolean; onUpdateClip: TimelinePanelProps['onUpdateClip'] }) {
  const muted = clip.mute_audio === true;
  const state = isPhoto
    ? { icon: '—', word: 'no audio', colour: 'var(--ink-faint)', bg: 'repeating-linear-gradient(45deg, rgba(255,255,255,0.04) 0 6px, transparent 6px 12px)', border: 'var(--hairline)', tip: 'Photos have no source audio' }
    : muted
      ? { icon: '🔇', word: 'muted', colour: '#ff8a8a', bg: 'rgba(255, 93, 93, 0.12)', border: 'rgba(255,93,93,0.4)', tip: 'Audio muted — click to unmute' }
      : { icon: '🔊', word: 'audio', colour: '#7fd49b', bg: 'rgba(127, 212, 155, 0.18)', border: 'rgba(127,212,155,0.4)', tip: 'Source audio active — click to mute (music will play at full where this is silent)' };
  return (
    <div
      data-testid="audio-block"
      title={state.tip}
      onClick={(e) => {
        e.stopPropagation();
        if (!isPhoto) onUpdateClip(idx, { mute_audio: !muted });
      }}
      style={{ position: 'absolute', left: (startMs / 1000) * pxPerSec, width: Math.max(40, (durMs / 1000) * pxPerSec), top: 4, bottom: 4, borderRadius: 4, padding: '0 8px', display: 'flex', alignItems: 'center', gap: 6, fontSize: 10, fontWeight: 600, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', color: state.colour, background: state.bg, border: `1px solid ${state.border}`, cursor: isPhoto ? 'default' : 'pointer', userSelect: 'none' }}
    >
      <span style={{ fontSize: 13 }}>{state.icon}</span>
      <span>{state.word}</span>
    </div>
  );
});

const FxBlock = memo(function FxBlock({ idx, fx, pxPerSec, selected, onStart }: { idx: number; fx: FxClip; pxPerSec: number; selected: boolean; onStart: (i: number, mode: FxMode, e: ReactMouseEvent) => void }) {
  const text = fx.payload?.text ?? '';
  const label = text ? text.slice(0, 60) : `(${fx.kind})`;
  const badge = fx.kind === 'title' ? 'T' : fx.kind === 'lower_third' ? 'L' : 'C';
  return (
    <div
      data-testid="fx-block"
      data-idx={idx}
      title={`${fx.kind}: ${text}\n${s2(fx.start_ms)}s → ${s2(fx.start_ms + fx.duration_ms)}s\nDrag body to slide · drag edges to trim · click to edit`}
      onClick={(e) => e.stopPropagation()}
      style={{ position: 'absolute', left: (fx.start_ms / 1000) * pxPerSec, width: Math.max(36, (fx.duration_ms / 1000) * pxPerSec), top: 4, bottom: 4, borderRadius: 5, overflow: 'hidden', userSelect: 'none', background: fx.kind === 'title' ? 'linear-gradient(135deg, rgba(168,132,255,0.55), rgba(125,90,220,0.5))' : 'linear-gradient(135deg, rgba(168,132,255,0.42), rgba(168,132,255,0.18))', border: `1px solid ${selected ? 'var(--ink)' : 'rgba(168,132,255,0.55)'}`, boxShadow: selected ? '0 0 0 2px var(--ink), 0 2px 8px rgba(168,132,255,0.35)' : '0 1px 4px rgba(0,0,0,0.25)', zIndex: selected ? 2 : 1 }}
    >
      <div onMouseDown={(e) => onStart(idx, 'slide', e)} style={{ position: 'absolute', inset: 0, padding: '0 12px', display: 'flex', alignItems: 'center', gap: 6, cursor: 'grab', color: 'var(--ink)', fontSize: 10, fontWeight: 600 }}>
        <span style={{ fontSize: 9, padding: '1px 5px', borderRadius: 4, background: 'rgba(0,0,0,0.28)', flexShrink: 0 }}>{badge}</span>
        <span style={{ whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{label}</span>
      </div>
      <TrimHandle side="left" title="Drag to set start" onMouseDown={(e) => onStart(idx, 'trim-left', e)} />
      <TrimHandle side="right" title="Drag to set end" onMouseDown={(e) => onStart(idx, 'trim-right', e)} />
    </div>
  );
});

function Menu({ x, y, minWidth, children, testId }: { x: number; y: number; minWidth: number; children: React.ReactNode; testId: string }) {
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

function MenuButton({ children, onClick, hover, current }: { children: React.ReactNode; onClick: () => void; hover: string; current?: boolean }) {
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
