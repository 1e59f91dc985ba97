import { memo, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import type { VideoClip } from '../../types';
import { transitionGlyph } from './menus';
import type { MenuAnchor } from './menus';
import { TrimHandle } from './TrimHandle';

export interface ClipBlockProps {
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
  onPickTransition: (i: number, anchor: MenuAnchor) => void;
}

export const s2 = (ms: number) => (ms / 1000).toFixed(2);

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
      {i > 0 ? <TransitionBadge slug={p.transition} onOpen={(anchor) => p.onPickTransition(i, anchor)} /> : null}
      <TrimHandle side="left" title={leftTip} onMouseDown={(e) => p.onStartTrim(i, 'left', e)} />
      <TrimHandle side="right" title={rightTip} onMouseDown={(e) => p.onStartTrim(i, 'right', e)} />
      <span style={{ position: 'absolute', right: 14, top: 4, fontSize: 9, fontWeight: 700, opacity: 0.6, pointerEvents: 'none' }}>#{i + 1}</span>
    </div>
  );
});

// Above the trim handles: every point of the badge opens its menu, wherever the pointer came from.
function TransitionBadge({ slug, onOpen }: { slug: string; onOpen: (anchor: MenuAnchor) => void }) {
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
        // Below the badge from its left edge; above it, or ending at its right edge, near the window's edges.
        onOpen({ x: r.left, y: r.bottom + 6, right: r.right, above: r.top - 6 });
      }}
      style={{ position: 'absolute', left: 4, top: 4, zIndex: 4, border: `1px solid ${hover ? 'var(--peach)' : 'var(--hairline-strong)'}`, background: 'var(--bg)', color: hover ? 'var(--ink)' : 'var(--ink-muted)', fontSize: 10, padding: '2px 7px', lineHeight: 1, borderRadius: 8, cursor: 'pointer' }}
    >
      {transitionGlyph(slug)}
    </span>
  );
}
