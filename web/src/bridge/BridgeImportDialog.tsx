import { Button } from '../ui/Button';
import { Modal } from '../ui/Modal';

export interface BridgeImportDialogProps {
  onClose: () => void;
  /** The path of the project file the pull wrote. */
  onImported: (projectPath: string) => void;
}

// Placeholder until the event import lands: says so and closes.
export function BridgeImportDialog({ onClose }: BridgeImportDialogProps) {
  return (
    <Modal onClose={onClose} labelledBy="bridge-import-title" width={620}>
      <div style={{ fontSize: 12, textTransform: 'uppercase', letterSpacing: '0.08em', color: 'var(--ink-faint)' }}>
        Import from Mobile Event
      </div>
      <h2 id="bridge-import-title" style={{ fontFamily: "'Playfair Display', serif", fontStyle: 'italic', fontSize: 24, margin: '4px 0 14px' }}>
        Not available yet
      </h2>
      <p style={{ color: 'var(--ink-muted)', fontSize: 13, margin: '0 0 20px' }}>
        Importing an event from the mobile app comes in a later version.
      </p>
      <div style={{ display: 'flex', justifyContent: 'flex-end' }}>
        <Button variant="secondary" size="sm" onClick={onClose}>
          Close
        </Button>
      </div>
    </Modal>
  );
}
