import { useEffect, useState } from 'react';
import { pullStore, usePullStore } from './pullStore';
import type { PullEnd } from './pullStore';
import { errorText } from '../ui/messages';

/**
 * The end of a pull that ran on after its dialog was closed: "Event "…" imported — Open", or
 * why it failed. Shown only while `watching` is false (an open dialog shows the end itself).
 */
export function PullFinishedNotice({
  watching,
  onOpen,
  onEnded,
}: {
  watching: boolean;
  onOpen: (projectPath: string) => Promise<void> | void;
  onEnded: () => void;
}) {
  const { ended } = usePullStore();
  const [shown, setShown] = useState<PullEnd | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);

  useEffect(() => {
    if (watching || !ended) return;
    const end = pullStore.take();
    if (!end) return;
    setShown(end);
    setOpenError(null);
    onEnded();
  }, [ended, watching, onEnded]);

  if (!shown || watching) return null;
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="pull-notice"
      style={{
        position: 'fixed',
        bottom: 24,
        left: '50%',
        transform: 'translateX(-50%)',
        zIndex: 150,
        maxWidth: '80%',
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        background: 'rgba(20, 20, 24, 0.92)',
        border: '1px solid var(--hairline)',
        borderRadius: 12,
        padding: '10px 16px',
        fontSize: 13,
        color: 'var(--ink)',
        boxShadow: '0 12px 32px rgba(0,0,0,0.45)',
      }}
    >
      {shown.kind === 'done' ? (
        <>
          <span>Event "{shown.projectName}" imported —</span>
          <button
            type="button"
            style={{ background: 'none', border: 'none', padding: 0, color: 'var(--brand, #ff7a59)', fontWeight: 600, cursor: 'pointer', fontSize: 13 }}
            onClick={() => {
              Promise.resolve(onOpen(shown.projectPath)).then(
                () => setShown(null),
                (e) => setOpenError(errorText(e)),
              );
            }}
          >
            Open
          </button>
        </>
      ) : (
        <span style={{ whiteSpace: 'pre-wrap' }}>
          Event "{shown.projectName}" was not imported: {shown.message}
        </span>
      )}
      {openError ? <span style={{ color: '#ff5d5d' }}>{openError}</span> : null}
      <button
        type="button"
        aria-label="Dismiss"
        style={{ background: 'none', border: 'none', color: 'var(--ink-faint)', cursor: 'pointer', fontSize: 15 }}
        onClick={() => setShown(null)}
      >
        ×
      </button>
    </div>
  );
}
