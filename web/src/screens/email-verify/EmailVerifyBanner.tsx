import { useUser } from '../../session/UserProvider';
import { Button } from '../../ui/Button';

/** The reminder strip shown while the signed-in address is unverified. */
export function EmailVerifyBanner({ onVerify, disabled }: { onVerify: () => void; disabled?: boolean }) {
  const { session } = useUser();
  if (!session || session.user.email_verified) return null;
  return (
    <div
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        padding: '10px 14px',
        background: 'rgba(232,184,107,0.10)',
        border: '1px solid rgba(232,184,107,0.40)',
        borderRadius: 10,
        marginBottom: 16,
      }}
    >
      <div
        aria-hidden="true"
        style={{
          width: 28,
          height: 28,
          flexShrink: 0,
          borderRadius: '50%',
          background: 'rgba(232,184,107,0.18)',
          color: 'var(--gold)',
          fontWeight: 700,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
        }}
      >
        !
      </div>
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontSize: 13, fontWeight: 600, color: 'var(--ink)' }}>Verify your email</div>
        <div style={{ fontSize: 11, color: 'var(--ink-muted)', marginTop: 2 }}>
          We sent a 6-digit code to <b>{session.user.email}</b>. Some features will stay limited until you confirm.
        </div>
      </div>
      <Button size="sm" onClick={onVerify} disabled={disabled}>
        Verify
      </Button>
    </div>
  );
}
