import { memo } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import type { FxClip } from '../../types';
import type { FxMode } from './trim';
import { textPlacement } from '../model/filmTime';
import { TrimHandle } from './TrimHandle';
import { s2 } from './ruler';

// `top` and `height`: where the block's lane lies in the Text row.
export const FxBlock = memo(function FxBlock({ idx, fx, top = 4, height = 28, filmEndMs, pxPerSec, selected, onStart }: { idx: number; fx: FxClip; top?: number; height?: number; filmEndMs: number; pxPerSec: number; selected: boolean; onStart: (i: number, mode: FxMode, e: ReactMouseEvent) => void }) {
  const text = fx.payload?.text ?? '';
  const label = text ? text.slice(0, 60) : `(${fx.kind})`;
  const badge = fx.kind === 'title' ? 'T' : fx.kind === 'lower_third' ? 'L' : 'C';
  // The part after the film's end is drawn as outside it: the export never shows it.
  const placement = textPlacement(fx, filmEndMs);
  const outsidePx = placement === 'inside' ? 0 : placement === 'outside' ? null : ((fx.start_ms + fx.duration_ms - filmEndMs) / 1000) * pxPerSec;
  const outsideNote = placement === 'outside' ? '\nOutside the film: it starts after the film ends' : placement === 'past-end' ? '\nRuns past the film\'s end' : '';
  return (
    <div
      data-testid="fx-block"
      data-idx={idx}
      data-placement={placement}
      data-lane-top={top}
      title={`${fx.kind}: ${text}\n${s2(fx.start_ms)}s → ${s2(fx.start_ms + fx.duration_ms)}s${outsideNote}\nDrag body to slide · drag edges to trim · click to edit`}
      onClick={(e) => e.stopPropagation()}
      style={{ position: 'absolute', left: (fx.start_ms / 1000) * pxPerSec, width: Math.max(36, (fx.duration_ms / 1000) * pxPerSec), top, height, borderRadius: 5, overflow: 'hidden', userSelect: 'none', background: fx.kind === 'title' ? 'linear-gradient(135deg, rgba(168,132,255,0.55), rgba(125,90,220,0.5))' : 'linear-gradient(135deg, rgba(168,132,255,0.42), rgba(168,132,255,0.18))', border: `1px solid ${selected ? 'var(--ink)' : 'rgba(168,132,255,0.55)'}`, boxShadow: selected ? '0 0 0 2px var(--ink), 0 2px 8px rgba(168,132,255,0.35)' : '0 1px 4px rgba(0,0,0,0.25)', zIndex: selected ? 2 : 1, opacity: placement === 'outside' ? 0.5 : 1, borderStyle: placement === 'outside' ? 'dashed' : 'solid' }}
    >
      <div onMouseDown={(e) => onStart(idx, 'slide', e)} style={{ position: 'absolute', inset: 0, padding: '0 12px', display: 'flex', alignItems: 'center', gap: 6, cursor: 'grab', color: 'var(--ink)', fontSize: 10, fontWeight: 600 }}>
        <span style={{ fontSize: 9, padding: '1px 5px', borderRadius: 4, background: 'rgba(0,0,0,0.28)', flexShrink: 0 }}>{badge}</span>
        <span style={{ whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{label}</span>
      </div>
      {outsidePx !== 0 ? (
        <div data-testid="fx-outside-part" aria-hidden style={{ position: 'absolute', top: 0, bottom: 0, right: 0, width: outsidePx ?? '100%', pointerEvents: 'none', background: 'repeating-linear-gradient(45deg, rgba(10,10,12,0.55) 0 4px, rgba(10,10,12,0.2) 4px 8px)', borderLeft: outsidePx == null ? undefined : '1px dashed rgba(255,255,255,0.6)' }} />
      ) : null}
      <TrimHandle side="left" title="Drag to set start" onMouseDown={(e) => onStart(idx, 'trim-left', e)} />
      <TrimHandle side="right" title="Drag to set end" onMouseDown={(e) => onStart(idx, 'trim-right', e)} />
    </div>
  );
});
