import type { FxClip, Project } from '../../types';

export interface TextPanelProps {
  project: Project;
  totalMs: number;
  selectedFxIdx: number | null;
  onSelect: (i: number | null) => void;
  onAddFx: (kind: string) => void;
  onUpdateFx: (i: number, patch: Partial<FxClip>, gesture?: string) => void;
  onRemoveFx: (i: number) => void;
}

/** Placeholder until the text panel lands: adds the three kinds. */
export function TextPanel({ onAddFx }: TextPanelProps) {
  return (
    <div data-testid="text-panel" style={{ padding: 16, display: 'flex', flexDirection: 'column', gap: 8, fontSize: 12 }}>
      {[
        ['caption', 'Add caption'],
        ['title', 'Add title card'],
        ['lower_third', 'Add lower-third'],
      ].map(([kind, label]) => (
        <button key={kind} type="button" onClick={() => onAddFx(kind)} style={{ textAlign: 'left', padding: '8px 10px', borderRadius: 8, border: '1px solid var(--hairline)' }}>
          {label}
        </button>
      ))}
    </div>
  );
}
