// Rebuilds the timeline from the pool. Over a timeline that holds anything it
// asks first, naming what is replaced; while it runs the editor holds edits,
// imports and leaving, so the answer never overwrites work done meanwhile.

import { useEffect, useRef, useState } from 'react';
import { appApi } from '../../api/client';
import type { Project } from '../../types';
import { Modal } from '../../ui/Modal';
import { EditorButton } from '../parts';
import { collectAutoVornNotices, followImportProgress } from '../media/progress';

export interface AutoRebuildButtonProps {
  project: Project;
  onRunning: (running: Promise<void> | null) => void;
  onRebuilt: (p: Project) => void;
}

export function replacedSummary(p: Project): string[] {
  const t = p.timeline;
  const parts: string[] = [];
  const n = (k: number, one: string, many: string) => `${k} ${k === 1 ? one : many}`;
  if (t.video_track.length) parts.push(n(t.video_track.length, 'clip', 'clips'));
  if (t.fx_track.length) parts.push(n(t.fx_track.length, 'text clip', 'text clips'));
  if (t.music_track.length) parts.push('the music');
  if (t.voiceover_track.length) parts.push(n(t.voiceover_track.length, 'voice-over clip', 'voice-over clips'));
  return parts;
}

/** Photos and videos of the pool that the rebuilt timeline does not use: their files could not be read. */
export function leftOutCount(next: Project): number {
  const used = new Set(next.timeline.video_track.map((c) => c.media_id));
  return next.media_pool.filter((m) => m.kind !== 'audio' && !used.has(m.id)).length;
}

export function AutoRebuildButton({ project, onRunning, onRebuilt }: AutoRebuildButtonProps) {
  const [running, setRunning] = useState(false);
  const [asking, setAsking] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(true);
  useEffect(() => () => {
    live.current = false;
    if (statusTimer.current) clearTimeout(statusTimer.current);
  }, []);

  const show = (text: string, ms: number) => {
    if (statusTimer.current) clearTimeout(statusTimer.current);
    setStatus(text);
    statusTimer.current = setTimeout(() => setStatus((s) => (s === text ? null : s)), ms);
  };

  const run = () => {
    setAsking(false);
    setRunning(true);
    const n = project.media_pool.filter((m) => m.kind !== 'audio').length;
    if (statusTimer.current) clearTimeout(statusTimer.current);
    setStatus(`Rebuilding the timeline from ${n} ${n === 1 ? 'photo or video' : 'photos and videos'}…`);
    const stopProgress = followImportProgress((text) => live.current && setStatus(text));
    const notices = collectAutoVornNotices();
    const job = appApi.autoVornRebuildTimeline(project).then(
      (next) => {
        if (!live.current) return;
        onRebuilt(next);
        const k = leftOutCount(next);
        const said = notices();
        const parts = k > 0 ? [`Left out ${k} missing or unreadable item${k === 1 ? '' : 's'} — the timeline uses the others.`] : [];
        parts.push(...said);
        if (parts.length) show(parts.join(' '), 6000);
        else setStatus(null);
      },
      (e) => {
        if (live.current) show(String(e), 5000);
      },
    ).finally(() => {
      notices();
      stopProgress();
      if (live.current) setRunning(false);
      onRunning(null);
    });
    onRunning(job);
  };

  const click = () => {
    if (running || asking) return;
    if (project.media_pool.length === 0) return show('Drop media into Project Media first.', 3500);
    if (replacedSummary(project).length > 0) return setAsking(true);
    run();
  };

  const replaced = replacedSummary(project);
  return (
    <>
      <EditorButton
        testId="auto-rebuild"
        onClick={click}
        disabled={running}
        title={project.media_pool.length ? 'Rebuild the timeline: oldest-first ordering, crossfade transitions, auto-picked music bed.' : 'Drop photos or videos in the Project Media panel first.'}
        style={{ background: 'linear-gradient(135deg, var(--good, #7fd49b) 0%, #4caf7a 100%)', color: '#0a1f15', fontWeight: 700, border: '1px solid rgba(127, 212, 155, 0.55)', boxShadow: '0 4px 14px rgba(127, 212, 155, 0.25)' }}
      >
        {running ? 'Rebuilding…' : '✨ Auto Vorn'}
      </EditorButton>
      {status ? (
        <div role="status" data-testid="rebuild-status" style={{ position: 'fixed', top: 70, left: '50%', transform: 'translateX(-50%)', background: 'rgba(20, 20, 24, 0.94)', color: 'var(--ink)', border: '1px solid var(--hairline)', borderRadius: 10, padding: '8px 14px', fontSize: 12, zIndex: 160, maxWidth: '70%' }}>
          {status}
        </div>
      ) : null}
      {asking ? (
        <Modal onClose={() => setAsking(false)} labelledBy="rebuild-title">
          <h2 id="rebuild-title" style={{ fontSize: 16, marginBottom: 8 }}>Rebuild the timeline?</h2>
          <p style={{ fontSize: 13, color: 'var(--ink-muted)', margin: '0 0 16px' }}>
            Auto Vorn replaces {replaced.join(', ')} with a new edit of the project's media. One undo brings the current timeline back.
          </p>
          <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
            <EditorButton variant="ghost" onClick={() => setAsking(false)}>Cancel</EditorButton>
            <EditorButton variant="primary" testId="rebuild-confirm" onClick={run}>Replace timeline</EditorButton>
          </div>
        </Modal>
      ) : null}
    </>
  );
}
