import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { CSSProperties, MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import type { Project } from '../../types';
import { filmOf, isTimedTransition } from '../model/filmTime';
import type { FilmClip } from '../model/filmTime';
import { clamp } from '../model/ops';
import { mediaDisplayName, musicDisplayName } from '../model/names';
import { useBedNames } from '../music/bedNames';
import type { LaidClip } from '../model/ops';
import { Region } from '../profiling';
import type { PlayheadStore } from '../transport/clock';
import type { Run } from '../actions';
import { useViewControl } from './useViewControl';
import { contentWidth, rulerSteps, rulerTicks } from './ruler';
import { useTimelineGestures } from './gestures';
import { withPatch } from '../model/draft';
import type { Draft } from '../model/draft';
import { AddTextMenu, TransitionMenu, useMenuDismiss } from './menus';
import type { MenuAnchor } from './menus';
import { AudioBlock, DropMarker, MarkedRange, MarkFlag, MusicBlock, Playhead, ROWS, RULER_H, STRIPE_PERIOD, TICK_BLANK, TrackLabels, dropMarkerX, LABEL_W } from './rows';
import { assignTextLanes, laneBox, ROWS_ABOVE_TEXT, textRowHeight, TIMELINE_MIN_H, timelineHeight, ZOOM_BAND } from './lanes';
import { FxBlock } from './TextBlock';
import { ClipBlock, JoinMark } from './VideoBlock';
import { grow, inSlotOrder, useHighWater, useSlotKeys, windowFor, windowSpan } from './windowing';
import type { ViewWindow } from './windowing';

export interface TimelinePanelProps {
  project: Project;
  selectedIdx: number | null;
  pxPerSec: number;
  playhead: PlayheadStore;
  /** In play the view follows the playhead. */
  playing?: boolean;
  markInMs: number | null;
  markOutMs: number | null;
  dropHoverKind: string | null;
  selectedFxIdx: number | null;
  /** Every change and every choice goes out as an action. */
  run: Run;
  /** Drawn floating over the rows, at the panel's bottom right (the zoom control). */
  zoomControl?: ReactNode;
  /** A trim or text drag in progress (null when it ends), for the views outside the timeline. */
  onDraft?: (draft: Draft | null) => void;
}

export function TimelinePanel(props: TimelinePanelProps) {
  const { project, pxPerSec, run } = props;
  const onSeek = useCallback((ms: number) => void run('seek', { ms }), [run]);
  const onZoom = useCallback((factor: number) => void run('zoom', { factor }), [run]);
  const propsRef = useRef(props);
  propsRef.current = props;
  const layoutRef = useRef<readonly LaidClip[]>([]);
  const viewport = useRef<HTMLDivElement>(null);
  const { draft, reorder, startReorder, startTrim, startFxDrag } = useTimelineGestures(propsRef, layoutRef, viewport);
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
  // Clips where the film has them: a timed join overlaps the clip before, a clip without media takes no time.
  const { media_pool: pool, settings } = project;
  const film = useMemo(() => filmOf({ media_pool: pool, settings, timeline: { video_track: videoTrack } }), [pool, settings, videoTrack]);
  const layout = film.clips;
  const clipSlotKeys = useSlotKeys();
  const fxSlotKeys = useSlotKeys();
  const tickSlotKeys = useSlotKeys();
  const savedLayout = useMemo(() => filmOf({ media_pool: pool, settings, timeline: { video_track: savedTrack } }).clips, [pool, settings, savedTrack]);
  const total = film.totalMs;
  // Each clip joined by a timed transition takes the other lane from the clip before it.
  const lanes = useMemo(() => {
    const out = new Map<number, 'high' | 'low'>();
    let prev: 'high' | 'low' = 'high';
    for (const f of film.shown) {
      const lane: 'high' | 'low' = f.joinMs > 0 && prev === 'high' ? 'low' : 'high';
      out.set(f.idx, lane);
      prev = lane;
    }
    return out;
  }, [film]);
  const firstShown = film.shown[0]?.idx;
  // In an overlap the upper-lane block lies under the lower one: its edge there keeps to the top strip.
  const covered = useMemo(() => {
    const left = new Set<number>();
    const right = new Set<number>();
    for (let k = 1; k < film.shown.length; k++) {
      const [p, c] = [film.shown[k - 1], film.shown[k]];
      if (c.joinMs <= 0) continue;
      if (lanes.get(c.idx) === 'low') right.add(p.idx);
      else left.add(c.idx);
    }
    return { left, right };
  }, [film, lanes]);
  // Text clips that overlap in time take lanes of their own. Laid from the saved track, so a
  // slide or trim moves no other clip to another lane until it is let go.
  const textLanes = useMemo(() => assignTextLanes(savedFx), [savedFx]);
  const textH = textRowHeight(textLanes.count);
  // The panel grows with the lanes; where the window leaves it less room, the rows scroll up and
  // down under the labels, and the last lane still scrolls clear of the zoom control.
  const panelH = timelineHeight(textH);
  const labels = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const [scrollbarH, setScrollbarH] = useState(0);
  // A window too low for every lane squeezes the panel: the rows then scroll above a band of
  // their own at the bottom, where the zoom control sits, so it covers no lane at any scroll.
  const [panelShownH, setPanelShownH] = useState(0);
  const squeezed = panelShownH > 0 && panelShownH < panelH;
  const bandH = squeezed ? ZOOM_BAND : 0;
  // The rows (and, unless squeezed, the room below them), inside the panel's 1 px top border and above a scroll bar.
  const contentH = squeezed ? ROWS_ABOVE_TEXT + textH : ROWS_ABOVE_TEXT + textH + ZOOM_BAND - 1 - scrollbarH;
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setPanelShownH(el.offsetHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const W = contentWidth(total, pxPerSec);
  const [view, setView] = useState<ViewWindow>(() => windowFor(0, 1200));
  const [vw, setVw] = useState(1200);
  const [addMenu, setAddMenu] = useState<MenuAnchor | null>(null);
  const [transMenu, setTransMenu] = useState<{ idx: number; anchor: MenuAnchor } | null>(null);

  // Keep the mounted window in step with scrolling and size.
  useLayoutEffect(() => {
    const el = viewport.current;
    if (!el) return;
    // The width comes from the observer, so a scroll reads only scrollLeft and forces no layout.
    let width = el.clientWidth || 1200;
    setVw(width);
    setScrollbarH(Math.max(0, el.offsetHeight - el.clientHeight));
    let top = 0;
    const update = () => {
      const next = windowFor(el.scrollLeft, width);
      setView((v) => (v.from === next.from && v.to === next.to ? v : next));
      if (el.scrollTop !== top && labels.current) {
        top = el.scrollTop;
        labels.current.style.transform = top ? `translateY(${-top}px)` : '';
      }
    };
    update();
    el.addEventListener('scroll', update, { passive: true });
    const ro =
      typeof ResizeObserver !== 'undefined'
        ? new ResizeObserver((entries) => {
            const w = entries[entries.length - 1]?.contentRect.width;
            if (w) width = w;
            setVw(width);
            setScrollbarH(Math.max(0, el.offsetHeight - el.clientHeight));
            update();
          })
        : null;
    ro?.observe(el);
    return () => {
      el.removeEventListener('scroll', update);
      ro?.disconnect();
    };
  }, []);

  useViewControl({ viewport, pxPerSec, contentW: W, viewW: vw, playhead: props.playhead, playing: props.playing ?? false, onZoom });

  const menuOpen = addMenu !== null || transMenu !== null;
  useMenuDismiss(menuOpen, () => {
    setAddMenu(null);
    setTransMenu(null);
  });

  const timeAt = (e: ReactMouseEvent): number => {
    const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
    return clamp(((e.clientX - rect.left) / pxPerSec) * 1000, 0, total);
  };

  layoutRef.current = layout;

  const openTransition = useCallback((i: number, anchor: MenuAnchor) => setTransMenu({ idx: i, anchor }), []);
  // A clicked clip that the playhead is not on also brings the playhead to its start, so the preview shows it.
  const select = useCallback((i: number) => {
    const p = propsRef.current;
    p.run('selectClip', { idx: i });
    const laid = layoutRef.current;
    const c = laid[i];
    if (!c) return;
    const ms = p.playhead.get();
    const end = c.startMs + c.durMs;
    const holds = ms >= c.startMs && (ms < end || (i === laid.length - 1 && ms <= end));
    if (!holds) p.run('seek', { ms: c.startMs });
  }, []);
  const inspect = useCallback((i: number) => void propsRef.current.run('openInspector', { idx: i }), []);
  const poolById = useMemo(() => new Map(pool.map((m) => [m.id, m])), [pool]);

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
  const shifted = (children: ReactNode) =>
    trimmed == null ? null : <div style={{ position: 'absolute', left: 0, top: 0, bottom: 0, transform: `translateX(${shiftPx}px)`, willChange: 'transform' }}>{children}</div>;
  const clipSlots = clipSlotKeys(visibleClips.map((c) => c.idx));
  const joined = (c: FilmClip) => c.inFilm && c.idx !== firstShown;
  const clipBlock = ([slot, c]: [number, FilmClip]) => {
    const item = poolById.get(c.clip.media_id);
    return (
      <ClipBlock
        key={slot}
        idx={c.idx}
        clip={c.clip}
        startMs={c.startMs}
        durMs={c.durMs}
        label={item ? mediaDisplayName(item) : c.clip.media_id.slice(0, 6)}
        pxPerSec={pxPerSec}
        sourceDurationMs={item ? item.duration_ms : c.clip.out_ms}
        isPhoto={item?.kind === 'photo'}
        inFilm={c.inFilm}
        lane={lanes.get(c.idx) ?? 'high'}
        joined={joined(c)}
        coveredLeft={covered.left.has(c.idx)}
        coveredRight={covered.right.has(c.idx)}
        selected={props.selectedIdx === c.idx}
        ghost={reorder?.dragged === c.idx}
        onSelect={select}
        onOpenInspector={inspect}
        onStartReorder={startReorder}
        onStartTrim={startTrim}
      />
    );
  };
  const joinMark = ([slot, c]: [number, FilmClip]) =>
    joined(c) ? <JoinMark key={slot} idx={c.idx} startMs={c.startMs} joinMs={c.joinMs} slug={c.join ?? 'hard_cut'} pxPerSec={pxPerSec} onPick={openTransition} /> : null;
  const audioBlock = ([slot, c]: [number, FilmClip]) => (
    !c.inFilm ? null : <AudioBlock key={slot} idx={c.idx} clip={c.clip} startMs={c.startMs} durMs={c.durMs} pxPerSec={pxPerSec} isPhoto={poolById.get(c.clip.media_id)?.kind === 'photo'} run={run} />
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
        [RULER_H + ROWS.video + ROWS.audio + ROWS.music, textH, textBg],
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
    <div ref={panel} data-testid="timeline" data-squeezed={squeezed || undefined} style={{ height: panelH, minHeight: TIMELINE_MIN_H, flex: '0 1 auto', background: 'var(--surface-alt)', borderTop: '1px solid var(--hairline)', position: 'relative' }}>
      <div style={{ position: 'absolute', left: 0, top: 0, bottom: bandH, width: LABEL_W, overflow: 'hidden' }}>
        <div ref={labels} style={{ position: 'relative', minHeight: '100%', height: contentH }}>
          <TrackLabels textHeight={textH} />
        </div>
      </div>
      <div ref={viewport} data-testid="timeline-viewport" style={{ position: 'absolute', top: 0, right: 0, bottom: bandH, left: LABEL_W, overflowX: 'auto', overflowY: 'auto' }}>
        <div data-testid="timeline-content" style={{ position: 'relative', width: W, minHeight: '100%', height: contentH }}>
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
              run('selectClip', { idx: null });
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
            {inSlotOrder(fixedClips, (c) => c.idx, clipSlots).map(clipBlock)}
            {shifted(inSlotOrder(shiftedClips, (c) => c.idx, clipSlots).map(clipBlock))}
            {inSlotOrder(fixedClips, (c) => c.idx, clipSlots).map(joinMark)}
            {shifted(inSlotOrder(shiftedClips, (c) => c.idx, clipSlots).map(joinMark))}
            {reorder && reorder.target !== reorder.dragged ? <DropMarker x={dropMarkerX(layout, reorder.target, pxPerSec)} /> : null}
            {layout.length === 0 ? (
              <div style={{ ...emptyText, fontSize: 12 }} onClick={emptyTextInner}>
                <span>Drag media from the left panel onto this track.</span>
              </div>
            ) : null}
          </div>
          {/* Audio */}
          <div data-testid="row-audio" onClick={(e) => e.target === e.currentTarget && onSeek(timeAt(e))} style={{ ...rowBase, height: ROWS.audio }}>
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
            style={{ ...rowBase, height: textH }}
          >
            {strip(textBg)}
            {inSlotOrder(visibleFx, (i) => i, fxSlots).map(([slot, i]) => {
              const box = laneBox(textLanes.lane[i] ?? 0, textLanes.count);
              return <FxBlock key={slot} idx={i} fx={fxTrack[i]} top={box.top} height={box.height} filmEndMs={total} pxPerSec={pxPerSec} selected={props.selectedFxIdx === i} onStart={startFxDrag} />;
            })}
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
      {props.zoomControl}
      {addMenu ? (
        <AddTextMenu
          anchor={addMenu}
          onAdd={(kind) => {
            setAddMenu(null);
            run('addFx', { kind, showText: true });
          }}
        />
      ) : null}
      {transMenu ? (
        <TransitionMenu
          anchor={transMenu.anchor}
          current={isTimedTransition(project.timeline.video_track[transMenu.idx]?.transition_in) ? project.timeline.video_track[transMenu.idx].transition_in! : 'hard_cut'}
          onPick={(slug) => {
            setTransMenu(null);
            run('updateClip', { idx: transMenu.idx, patch: { transition_in: slug } });
          }}
        />
      ) : null}
    </div>
  );
}
