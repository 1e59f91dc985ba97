import type { Project } from '../../types';
import { Modal } from '../../ui/Modal';

export interface RenderDialogProps {
  project: Project;
  onClose: () => void;
}

/** Placeholder until the export dialog lands. */
export function RenderDialog({ onClose }: RenderDialogProps) {
  return (
    <Modal onClose={onClose} label="Export">
      <div style={{ fontSize: 13, color: 'var(--ink-muted)', marginBottom: 12 }}>Export is not available yet.</div>
      <button type="button" onClick={onClose} style={{ padding: '6px 12px', border: '1px solid var(--hairline)', borderRadius: 8 }}>Close</button>
    </Modal>
  );
}
