import type { Project } from '../../types';
import type { PlayheadStore } from '../transport/clock';

export interface MusicPreviewProps {
  project: Project;
  playhead: PlayheadStore;
  playing: boolean;
}

/** Placeholder until the music preview lands: plays nothing. */
export function MusicPreview(_: MusicPreviewProps) {
  return null;
}
