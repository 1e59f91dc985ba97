import { useEffect } from 'react';
import { useUser } from '../session/UserProvider';
import { useAppVersion } from './useAppVersion';

export interface AboutDialogProps {
  onClose: () => void;
}

/** The menu's About box: brand, version and, while signed in, the account. */
export function AboutDialog({ onClose }: AboutDialogProps) {
  const { session } = useUser();
  const version = useAppVersion();

  useEffect(() => {
    // Escape closes; the key still reaches the screen behind.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const row = (label: string, value: string) => (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12, padding: '5px 0', fontSize: 13 }}>
      <span style={{ color: 'var(--ink-muted)' }}>{label}</span>
      <span style={{ color: 'var(--ink)', textAlign: 'right' }}>{value}</span>
    </div>
  );
  const section = { background: 'rgba(255, 255, 255, 0.02)', border: '1px solid var(--hairline)', borderRadius: 12, padding: '12px 14px', marginBottom: 10 };

  return (
    <div
      onClick={onClose}
      style={{
        position: 'fixed',
        inset: 0,
        background: 'rgba(0, 0, 0, 0.55)',
        backdropFilter: 'blur(8px)',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        zIndex: 200,
      }}
    >
      <div
        role="dialog"
        aria-label="About Vorn Studio"
        onClick={(e) => e.stopPropagation()}
        style={{
          width: 460,
          maxWidth: '92%',
          background: 'var(--surface)',
          border: '1px solid var(--hairline)',
          borderRadius: 18,
          padding: 28,
          boxShadow: '0 30px 80px rgba(0, 0, 0, 0.55)',
          color: 'var(--ink)',
        }}
      >
        <h2 style={{ textAlign: 'center', marginBottom: 18, fontFamily: "'Playfair Display', serif" }}>Vorn Studio</h2>
        <div style={section}>{row('Version', version || '—')}</div>
        {session ? (
          <div style={section}>
            <div style={{ fontSize: 11, textTransform: 'uppercase', letterSpacing: '0.08em', color: 'var(--ink-faint)', marginBottom: 8 }}>
              Account
            </div>
            {row('Signed in as', session.user.email)}
          </div>
        ) : null}
        <button type="button" onClick={onClose} style={{ width: '100%', marginTop: 22, height: 38, borderRadius: 9999, color: 'var(--ink-muted)', fontWeight: 600 }}>
          Close
        </button>
      </div>
    </div>
  );
}
