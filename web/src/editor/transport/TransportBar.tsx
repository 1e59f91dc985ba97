import { memo } from 'react';
import type { ReactNode } from 'react';
import { shortcutText } from '../actions';
import { formatTimecode, usePlayhead } from './clock';
import type { PlayheadStore } from './clock';

export interface TransportBarProps {
  playing: boolean;
  playhead: PlayheadStore;
  totalMs: number;
  markInMs: number | null;
  markOutMs: number | null;
  selectedIdx: number | null;
  canUndo: boolean;
  canRedo: boolean;
  onPlay: () => void;
  onPause: () => void;
  onStop: () => void;
  onStepFrame: (d: -1 | 1) => void;
  onMarkIn: () => void;
  onMarkOut: () => void;
  onClearMarks: () => void;
  onLiftMarks: () => void;
  onRemoveSelected: () => void;
  onSplitAtPlayhead: () => void;
  onUndo: () => void;
  onRedo: () => void;
}

function TransportButton(p: { children: ReactNode; onClick: () => void; title: string; primary?: boolean; disabled?: boolean; color?: string; testId?: string }) {
  return (
    <button
      type="button"
      title={p.title}
      aria-label={p.title}
      data-testid={p.testId}
      disabled={p.disabled}
      onClick={p.disabled ? undefined : p.onClick}
      style={{
        minWidth: 30,
        height: 26,
        padding: '0 6px',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        borderRadius: 6,
        border: '1px solid var(--hairline)',
        fontSize: 12,
        background: p.primary ? 'var(--brand-grad)' : 'rgba(255, 255, 255, 0.04)',
        fontWeight: p.primary ? 700 : 600,
        color: p.primary ? '#1a0e0a' : p.color ?? 'var(--ink)',
        opacity: p.disabled ? 0.4 : 1,
        cursor: p.disabled ? 'not-allowed' : 'pointer',
      }}
    >
      {p.children}
    </button>
  );
}

const Divider = () => <span style={{ width: 1, height: 18, background: 'var(--hairline)', margin: '0 4px' }} />;

/** The only part of the bar that follows the playhead. */
const Timecode = memo(function Timecode({ playhead, totalMs }: { playhead: PlayheadStore; totalMs: number }) {
  const ms = usePlayhead(playhead);
  return (
    <span data-testid="timecode" style={{ fontFamily: 'ui-monospace, SFMono-Regular, monospace', fontSize: 12, color: 'var(--ink)', minWidth: 170, whiteSpace: 'nowrap' }}>
      {formatTimecode(ms)} / {formatTimecode(totalMs)}
    </span>
  );
});

export const TransportBar = memo(function TransportBar(p: TransportBarProps) {
  const canLift = p.markInMs != null && p.markOutMs != null && p.markOutMs > p.markInMs;
  return (
    // A narrow window wraps the bar onto a second row rather than letting buttons spill over the inspector.
    <div data-testid="transport" style={{ minHeight: 40, boxSizing: 'border-box', padding: '7px 12px', display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 6, rowGap: 4, borderBottom: '1px solid var(--hairline)', background: 'var(--surface-alt)', fontSize: 12, color: 'var(--ink-muted)', flexShrink: 0 }}>
      <TransportButton title={`Step back (${shortcutText('stepBack')})`} onClick={() => p.onStepFrame(-1)}>⏮</TransportButton>
      <TransportButton testId="play" primary title={`${p.playing ? 'Pause' : 'Play'} (${shortcutText('playPause')})`} onClick={p.playing ? p.onPause : p.onPlay}>
        {p.playing ? '❚❚' : '▶'}
      </TransportButton>
      <TransportButton title="Stop (return playhead to 0)" onClick={p.onStop}>⏹</TransportButton>
      <TransportButton title={`Step forward (${shortcutText('stepForward')})`} onClick={() => p.onStepFrame(1)}>⏭</TransportButton>
      <Divider />
      <Timecode playhead={p.playhead} totalMs={p.totalMs} />
      <Divider />
      <TransportButton title={`Mark In (${shortcutText('markIn')})`} color="#7fd49b" onClick={p.onMarkIn}>I</TransportButton>
      <TransportButton title={`Mark Out (${shortcutText('markOut')})`} color="#ff5d5d" onClick={p.onMarkOut}>O</TransportButton>
      <TransportButton title="Delete trimmed (lift between marks)" disabled={!canLift} onClick={p.onLiftMarks}>Lift</TransportButton>
      <TransportButton title="Clear marks" disabled={p.markInMs == null && p.markOutMs == null} onClick={p.onClearMarks}>✕</TransportButton>
      <Divider />
      <TransportButton title={`Split clip at playhead (${shortcutText('split')})`} onClick={p.onSplitAtPlayhead}>✂</TransportButton>
      <TransportButton title={`Remove selected clip (${shortcutText('deleteSelected')})`} disabled={p.selectedIdx == null} onClick={p.onRemoveSelected}>🗑</TransportButton>
      <Divider />
      <TransportButton title={`Undo (${shortcutText('undo')})`} disabled={!p.canUndo} onClick={p.onUndo}>↶</TransportButton>
      <TransportButton title={`Redo (${shortcutText('redo')})`} disabled={!p.canRedo} onClick={p.onRedo}>↷</TransportButton>
    </div>
  );
});
