import type { MouseEvent as ReactMouseEvent } from 'react';
import type { AudioBed, MusicClip } from '../../types';

export interface MusicPanelProps {
  onAddBed: (bed: AudioBed) => void;
  onStartDrag: (bed: AudioBed, e: ReactMouseEvent) => void;
  currentMusic: MusicClip | null;
  onUpdateMusic: (patch: Partial<MusicClip>, gesture?: string) => void;
  eventId: number | null;
}

/** Placeholder until the music panel lands. */
export function MusicPanel({ currentMusic }: MusicPanelProps) {
  return (
    <div data-testid="music-panel" style={{ padding: 16, fontSize: 12, color: 'var(--ink-faint)' }}>
      {currentMusic ? 'Music is on the timeline.' : 'Drag audio from the media pool onto the Music row.'}
    </div>
  );
}
