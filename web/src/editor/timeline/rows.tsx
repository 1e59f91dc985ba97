import { memo } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import type { VideoClip } from '../../types';
import { clamp } from '../model/ops';
import type { LaidClip } from '../model/ops';
import { startGesture } from '../gesture';
import type { Run } from '../actions';
import { usePlayhead } from '../transport/clock';
import type { PlayheadStore } from '../transport/clock';
import { grow, inSlotOrder, useHighWater, useSlotKeys, windowSpan } from './windowing';
import type { ViewWindow } from './windowing';

export const RULER_H = 24;
/** Horizontal period of the 45° empty-row stripes (16 px along the gradient line). */
export const STRIPE_PERIOD = 16 * Math.SQRT2;
export const ROWS = { video: 80, audio: 34, music: 42, text: 36 };
export const LABEL_W = 84;
/** A minor tick's label: keeps the label's text node while showing nothing. */
export const TICK_BLANK = '\u200b';

export function dropMarkerX(layout: readonly LaidClip[], target: number, pxPerSec: number): number {
  if (target <= 0 || layout.length === 0) return 0;
  if (target >= layout.length) {
    const last = layout[layout.length - 1];
    return ((last.startMs + last.durMs) / 1000) * pxPerSec;
  }
  return (layout[target].startMs / 1000) * pxPerSec;
}

/**
 * The row labels: a column of their own left of the scrolled rows, so that time 0
 * starts right of it and no label ever lies over a clip, a handle or a text block.
 * The Video and Music labels take drops as their rows do.
 */
export function TrackLabels({ textHeight = ROWS.text }: { textHeight?: number }) {
  const rows: [string, number, string | undefined][] = [
    ['Video', ROWS.video, 'video-track'],
    ['Audio', ROWS.audio, undefined],
    ['Music', ROWS.music, 'music-track'],
    // As high as the Text row, which grows with its lanes.
    ['Text', textHeight, undefined],
  ];
  return (
    <div data-testid="track-labels" style={{ position: 'absolute', left: 0, top: 0, bottom: 0, width: LABEL_W, borderRight: '1px solid var(--hairline)', background: 'rgba(20,20,24,0.95)' }}>
      <div style={{ height: RULER_H, borderBottom: '1px solid var(--hairline)' }} />
      {rows.map(([text, height, drop]) => (
        <div
          key={text}
          data-testid="track-label"
          data-drop-kind={drop}
          style={{ height, display: 'flex', alignItems: 'center', padding: '0 10px', fontSize: 10, fontWeight: 700, letterSpacing: '0.1em', textTransform: 'uppercase', color: 'var(--ink-faint)', borderBottom: '1px solid var(--hairline)', boxSizing: 'border-box' }}
        >
          {text}
        </div>
      ))}
    </div>
  );
}

export function MarkFlag({ x, letter, colour }: { x: number; letter: string; colour: string }) {
  return (
    <div style={{ position: 'absolute', left: x - 6, top: 2, fontSize: 9, fontWeight: 700, color: colour, background: 'var(--bg)', border: `1px solid ${colour}`, borderRadius: 3, padding: '0 4px', lineHeight: '14px', pointerEvents: 'none' }}>{letter}</div>
  );
}

export function MarkedRange({ from, to, view }: { from: number; to: number; view: ViewWindow }) {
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
export const MusicBlock = memo(function MusicBlock({ title, label, width, view }: { title: string; label: string; width: number; view: ViewWindow }) {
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

export function DropMarker({ x }: { x: number }) {
  return <div data-testid="drop-marker" style={{ position: 'absolute', left: x - 1, top: 0, bottom: 0, width: 2, background: 'var(--ink)', boxShadow: '0 0 8px rgba(255,255,255,0.6)', pointerEvents: 'none', zIndex: 5 }} />;
}

export const Playhead = memo(function Playhead({ store, pxPerSec, total, onSeek }: { store: PlayheadStore; pxPerSec: number; total: number; onSeek: (ms: number) => void }) {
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

export const AudioBlock = memo(function AudioBlock({ idx, clip, startMs, durMs, pxPerSec, isPhoto, run }: { idx: number; clip: VideoClip; startMs: number; durMs: number; pxPerSec: number; isPhoto: boolean; run: Run }) {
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
        if (!isPhoto) run('updateClip', { idx, patch: { mute_audio: !muted } });
      }}
      style={{ position: 'absolute', left: (startMs / 1000) * pxPerSec, width: Math.max(40, (durMs / 1000) * pxPerSec), top: 4, bottom: 4, borderRadius: 4, padding: '0 8px', display: 'flex', alignItems: 'center', gap: 6, fontSize: 10, fontWeight: 600, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', color: state.colour, background: state.bg, border: `1px solid ${state.border}`, cursor: isPhoto ? 'default' : 'pointer', userSelect: 'none' }}
    >
      <span style={{ fontSize: 13 }}>{state.icon}</span>
      <span>{state.word}</span>
    </div>
  );
});
