import { shortcutText } from '../actions';
import type { ActionName } from '../actions';
import type { Project } from '../../types';
import { formatDuration } from '../media/MediaPool';
import { filmOf } from '../model/filmTime';
import { musicDisplayName } from '../model/names';
import { useBedNames } from '../music/bedNames';

function StatRow({ label, value }: { label: string; value: string | number }) {
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 8 }}>
      <span style={{ color: 'var(--ink-faint)' }}>{label}</span>
      <span style={{ color: 'var(--ink)' }}>{value}</span>
    </div>
  );
}

function ShortcutRow({ k, v }: { k: string; v: string }) {
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 8, padding: '2px 0' }}>
      <kbd style={{ fontFamily: 'ui-monospace, monospace', fontSize: 10, background: 'rgba(255,255,255,0.06)', border: '1px solid var(--hairline)', borderRadius: 4, padding: '1px 6px' }}>{k}</kbd>
      <span>{v}</span>
    </div>
  );
}

// The keys come from the action table, so this list says what the keys do.
const SHORTCUTS: [readonly ActionName[], string][] = [
  [['playPause'], 'Play / Pause'],
  [['stepBack', 'stepForward'], 'Step frame'],
  [['goToStart', 'goToEnd'], 'Go to start / end'],
  [['markIn', 'markOut'], 'Mark in / out'],
  [['split'], 'Split at playhead'],
  [['deleteSelected'], 'Remove selected clip'],
  [['escape'], 'Clear selection / marks'],
  [['zoomIn', 'zoomOut'], 'Zoom in / out'],
  [['zoomReset'], 'Reset zoom'],
  [['undo'], 'Undo'],
  [['redo'], 'Redo'],
  [['save'], 'Save now'],
];

/** The music's name: the file's, a catalog bed's (its id until the catalog names it), or "—". */
export function musicLabel(project: Project, bedName: (bedId: string) => string | undefined = () => undefined): string {
  return musicDisplayName(project, bedName) ?? '—';
}

export function StatsPanel({ project, totalMs }: { project: Project; totalMs: number }) {
  const film = filmOf(project);
  const leftOut = film.clips.length - film.shown.length;
  const bedNames = useBedNames(project.timeline.music_track[0]?.bed_id);
  return (
    <div data-testid="stats" style={{ padding: 16, fontSize: 12, color: 'var(--ink-muted)', lineHeight: 1.7 }}>
      <StatRow label="Clips" value={project.timeline.video_track.length} />
      <StatRow label="Duration" value={formatDuration(totalMs)} />
      {leftOut > 0 ? <StatRow label="Left out (media missing)" value={leftOut} /> : null}
      <StatRow label="Media pool" value={project.media_pool.length} />
      <StatRow label="Aspect" value={project.settings.aspect} />
      <StatRow label="Default transition" value={project.settings.default_transition} />
      <StatRow label="Music bed" value={musicLabel(project, bedNames)} />
      <div style={{ marginTop: 12, fontSize: 11, color: 'var(--ink-faint)' }}>
        <div style={{ marginBottom: 4 }}>Keyboard</div>
        {SHORTCUTS.map(([names, v]) => (
          <ShortcutRow key={v} k={names.map(shortcutText).join(' / ')} v={v} />
        ))}
      </div>
    </div>
  );
}
