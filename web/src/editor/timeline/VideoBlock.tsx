import { memo, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import type { VideoClip } from '../../types';
import { HARD_CUT, transitionWord } from '../model/vocabulary';
import { transitionGlyph } from './menus';
import type { MenuAnchor } from './menus';
import { TrimHandle } from './TrimHandle';
import { s2 } from './ruler';

export interface ClipBlockProps {
  idx: number;
  clip: VideoClip;
  startMs: number;
  durMs: number;
  label: string;
  pxPerSec: number;
  sourceDurationMs: number;
  isPhoto: boolean;
  /** False when the render leaves the clip out (its media item is missing). */
  inFilm: boolean;
  /** Blocks joined by a timed transition alternate between two lanes so both ends of an overlap stay in reach. */
  lane: 'high' | 'low';
  /** Whether a join (a badge) leads into this clip: every clip in the film but the first. */
  joined: boolean;
  /** Edges that lie under an overlapping block: their handles keep to the strip above it. */
  coveredLeft: boolean;
  coveredRight: boolean;
  selected: boolean;
  ghost: boolean;
  onSelect: (i: number) => void;
  onOpenInspector: (i: number) => void;
  onStartReorder: (i: number, e: ReactMouseEvent) => void;
  onStartTrim: (i: number, side: 'left' | 'right', e: ReactMouseEvent) => void;
}


/** How far a lower-lane block starts below an upper one: the strip where the upper block stays in reach. */
export const LANE_STEP = 14;

export const ClipBlock = memo(function ClipBlock(p: ClipBlockProps) {
  const { pxPerSec } = p;
  const i = p.idx;
  const { in_ms: inMs, out_ms: outMs } = p.clip;
  const d = s2(Math.max(0, outMs - inMs));
  const left = (p.startMs / 1000) * pxPerSec;
  const width = Math.max(40, (p.durMs / 1000) * pxPerSec);
  const tip = [
    p.inFilm ? `Clip #${i + 1} · ${s2(p.durMs)}s on timeline` : `Clip #${i + 1} · not in the film: its media is missing from the project, so the render leaves it out`,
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
        top: p.inFilm ? (p.lane === 'low' ? 6 + LANE_STEP : 6) : 48,
        bottom: 6,
        borderRadius: 6,
        background: p.inFilm ? 'var(--brand-grad)' : 'repeating-linear-gradient(45deg, rgba(255,93,93,0.22) 0 6px, rgba(255,255,255,0.04) 6px 12px)',
        border: p.inFilm ? undefined : '1px dashed #ff8a8a',
        boxSizing: 'border-box',
        color: p.inFilm ? '#1a0e0a' : 'var(--ink-muted)',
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
        // A lower block lies over the one beside it; the clip before it stays in reach above it.
        zIndex: p.selected || p.lane === 'low' || !p.inFilm ? 2 : 1,
      }}
    >
      <div style={{ position: 'absolute', left: 8, right: 8, top: 0, bottom: 0, cursor: 'grab' }} onMouseDown={(e) => p.onStartReorder(i, e)} />
      <span style={{ position: 'relative', display: 'block', pointerEvents: 'none', paddingLeft: p.joined ? 14 : 0, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{p.label}</span>
      <TrimHandle side="left" title={leftTip} height={p.coveredLeft ? LANE_STEP : undefined} onMouseDown={(e) => p.onStartTrim(i, 'left', e)} />
      <TrimHandle side="right" title={rightTip} height={p.coveredRight ? LANE_STEP : undefined} onMouseDown={(e) => p.onStartTrim(i, 'right', e)} />
      <span style={{ position: 'absolute', right: 14, top: 4, fontSize: 9, fontWeight: 700, opacity: 0.6, pointerEvents: 'none' }}>#{i + 1}</span>
    </div>
  );
});

/**
 * A join as the render makes it: a timed transition is the overlap of the two clips, marked over
 * both blocks, with its badge on it; a hard cut is a badge on the cut. Clicking the badge opens the
 * transition menu.
 */
export const JoinMark = memo(function JoinMark({ idx, startMs, joinMs, slug, pxPerSec, onPick }: { idx: number; startMs: number; joinMs: number; slug: string; pxPerSec: number; onPick: (i: number, anchor: MenuAnchor) => void }) {
  const left = (startMs / 1000) * pxPerSec;
  const width = (joinMs / 1000) * pxPerSec;
  const label = (transitionWord(slug) ?? HARD_CUT).label;
  return (
    <div
      data-testid="join-mark"
      data-idx={idx}
      data-join={slug}
      style={{ position: 'absolute', left, width, top: 6, bottom: 6, zIndex: 2, pointerEvents: 'none' }}
    >
      {joinMs > 0 ? (
        <div
          data-testid="join-overlap"
          title={`${label} · the clips overlap ${s2(joinMs)}s`}
          style={{ position: 'absolute', inset: 0, borderLeft: '1px dashed rgba(255,255,255,0.85)', borderRight: '1px dashed rgba(255,255,255,0.85)', background: 'repeating-linear-gradient(135deg, rgba(20,20,24,0.45) 0 3px, rgba(255,255,255,0.14) 3px 6px)' }}
        />
      ) : null}
      <TransitionBadge slug={slug} label={label} onOpen={(anchor) => onPick(idx, anchor)} />
    </div>
  );
});

function TransitionBadge({ slug, label, onOpen }: { slug: string; label: string; onOpen: (anchor: MenuAnchor) => void }) {
  const [hover, setHover] = useState(false);
  return (
    <span
      data-badge
      data-testid="transition-badge"
      title={`Transition · ${label}\nClick to change`}
      onMouseDown={(e) => e.stopPropagation()}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClick={(e) => {
        e.stopPropagation();
        const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
        // Below the badge from its left edge; above it, or ending at its right edge, near the window's edges.
        onOpen({ x: r.left, y: r.bottom + 6, right: r.right, above: r.top - 6 });
      }}
      style={{ position: 'absolute', left: '50%', bottom: 2, transform: 'translateX(-50%)', pointerEvents: 'auto', zIndex: 4, border: `1px solid ${hover ? 'var(--peach)' : 'var(--hairline-strong)'}`, background: 'var(--bg)', color: hover ? 'var(--ink)' : 'var(--ink-muted)', fontSize: 10, padding: '2px 7px', lineHeight: 1, borderRadius: 8, cursor: 'pointer', whiteSpace: 'nowrap' }}
    >
      {transitionGlyph(slug)}
    </span>
  );
}
