import { memo } from 'react';
import type { ReactNode } from 'react';
import { shortcutText } from '../actions';
import type { ActionName, Run } from '../actions';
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
  /** Every button runs its action by name. */
  run: Run;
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
  const go = (name: ActionName) => () => void (p.run as (n: ActionName) => boolean)(name);
  const canLift = p.markInMs != null && p.markOutMs != null && p.markOutMs > p.markInMs;
  return (
    // A narrow window wraps the bar onto a second row rather than letting buttons spill over the inspector.
    <div data-testid="transport" style={{ minHeight: 40, boxSizing: 'border-box', padding: '7px 12px', display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 6, rowGap: 4, borderBottom: '1px solid var(--hairline)', background: 'var(--surface-alt)', fontSize: 12, color: 'var(--ink-muted)', flexShrink: 0 }}>
      <TransportButton title={`Step back (${shortcutText('stepBack')})`} onClick={go('stepBack')}>⏮</TransportButton>
      <TransportButton testId="play" primary title={`${p.playing ? 'Pause' : 'Play'} (${shortcutText('playPause')})`} onClick={go(p.playing ? 'pause' : 'play')}>
        {p.playing ? '❚❚' : '▶'}
      </TransportButton>
      <TransportButton title="Stop (return playhead to 0)" onClick={go('stop')}>⏹</TransportButton>
      <TransportButton title={`Step forward (${shortcutText('stepForward')})`} onClick={go('stepForward')}>⏭</TransportButton>
      <Divider />
      <Timecode playhead={p.playhead} totalMs={p.totalMs} />
      <Divider />
      <TransportButton title={`Mark In (${shortcutText('markIn')})`} color="#7fd49b" onClick={go('markIn')}>I</TransportButton>
      <TransportButton title={`Mark Out (${shortcutText('markOut')})`} color="#ff5d5d" onClick={go('markOut')}>O</TransportButton>
      <TransportButton title="Delete trimmed (lift between marks)" disabled={!canLift} onClick={go('liftMarks')}>Lift</TransportButton>
      <TransportButton title="Clear marks" disabled={p.markInMs == null && p.markOutMs == null} onClick={go('clearMarks')}>✕</TransportButton>
      <Divider />
      <TransportButton title={`Split clip at playhead (${shortcutText('split')})`} onClick={go('split')}>✂</TransportButton>
      <TransportButton title={`Remove selected clip (${shortcutText('deleteSelected')})`} disabled={p.selectedIdx == null} onClick={go('deleteSelected')}>🗑</TransportButton>
      <Divider />
      <TransportButton title={`Undo (${shortcutText('undo')})`} disabled={!p.canUndo} onClick={go('undo')}>↶</TransportButton>
      <TransportButton title={`Redo (${shortcutText('redo')})`} disabled={!p.canRedo} onClick={go('redo')}>↷</TransportButton>
    </div>
  );
});
