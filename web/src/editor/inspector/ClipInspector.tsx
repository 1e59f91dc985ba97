import type { Project, VideoClip } from '../../types';

export interface ClipInspectorProps {
  project: Project;
  selectedClipIdx: number | null;
  onUpdateClip: (i: number, patch: Partial<VideoClip>, gesture?: string) => void;
}

/** Placeholder until the inspector lands: names the selected clip. */
export function ClipInspector({ project, selectedClipIdx }: ClipInspectorProps) {
  const clip = selectedClipIdx != null ? project.timeline.video_track[selectedClipIdx] : undefined;
  return (
    <div data-testid="inspector" style={{ padding: 16, fontSize: 12, color: 'var(--ink-faint)' }}>
      {clip ? `Clip #${(selectedClipIdx ?? 0) + 1} selected.` : 'Select a clip on the timeline to edit it.'}
    </div>
  );
}
