import { useState } from 'react';
import { EMAIL_SENDER } from '../../config';
import { isWaitCancelled, useUser } from '../../session/UserProvider';
import { useCancellableWait } from '../../session/useCancellableWait';
import { Button } from '../../ui/Button';
import { errorKind, errorText } from '../../ui/messages';
import { Modal } from '../../ui/Modal';
import { OneTimeCodeInput } from '../../ui/OneTimeCodeInput';
import { Address, InfoRow, Note } from './parts';

type Mode = { kind: 'idle' } | { kind: 'starting' } | { kind: 'code'; code: string } | { kind: 'confirm-disable'; password: string };

export function TwoFactorRequiredDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal
      onClose={onClose}
      role="alertdialog"
      label="Two-factor authentication required"
      width={420}
      overlay="rgba(0, 0, 0, 0.6)"
      blur={6}
      zIndex={220}
      panelStyle={{ borderRadius: 14, padding: 24 }}
    >
      <h2 style={{ fontFamily: "'Playfair Display', serif", fontStyle: 'italic', fontSize: 22, lineHeight: 1.2, marginBottom: 12, fontWeight: 500 }}>
        Two-factor sign-in is required
      </h2>
      <p style={{ fontSize: 13, color: 'var(--ink-muted)', lineHeight: 1.55, margin: '0 0 18px' }}>
        Two-factor sign-in is required on every account on this product, so it can't be turned off. You'll continue to get
        a code by email each time you sign in fresh on a device — once that device is signed in, you won't be asked again
        for ~30 days.
      </p>
      <div style={{ display: 'flex', justifyContent: 'flex-end' }}>
        <Button size="sm" onClick={onClose}>
          OK
        </Button>
      </div>
    </Modal>
  );
}

const line = { fontSize: 12, color: 'var(--ink-muted)', marginBottom: 8 } as const;

/** "Cancel" of an entry: while its request waits it gives the wait up and keeps what was typed, else it leaves the entry. */
function CancelButton({ busy, onCancelWait, onLeave }: { busy: boolean; onCancelWait: () => void; onLeave: () => void }) {
  return (
    <Button variant="ghost" size="sm" onClick={busy ? onCancelWait : onLeave} title={busy ? 'Stop waiting (Esc)' : undefined}>
      Cancel
    </Button>
  );
}
const buttons = { display: 'flex', gap: 8, marginTop: 10 } as const;

export function TwoFactorSettings({ onVerify }: { onVerify: () => void }) {
  const { session, twoFactorStart, twoFactorEnable, twoFactorDisable } = useUser();
  const [mode, setMode] = useState<Mode>({ kind: 'idle' });
  // A cancelled wait leaves the entry as it was before the submit (a cancelled start: the button).
  const wait = useCancellableWait(() => setMode((m) => (m.kind === 'starting' ? { kind: 'idle' } : m)));
  const busy = wait.waiting;
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [policy, setPolicy] = useState(false);

  if (!session) return null;
  const { email, email_verified, twofa_enabled } = session.user;

  const start = async () => {
    if (busy) return;
    const turn = wait.start();
    setError(null);
    setInfo(null);
    setMode({ kind: 'starting' });
    try {
      await twoFactorStart();
      if (turn.current()) setMode({ kind: 'code', code: '' });
    } catch (e) {
      if (!turn.current() || isWaitCancelled(e)) return;
      setError(errorText(e));
      setMode({ kind: 'idle' });
    } finally {
      turn.end();
    }
  };

  const confirm = async () => {
    if (mode.kind !== 'code' || busy) return;
    const turn = wait.start();
    setError(null);
    try {
      await twoFactorEnable(mode.code);
      if (!turn.current()) return;
      setInfo('Two-factor authentication enabled.');
      setMode({ kind: 'idle' });
    } catch (e) {
      if (turn.current() && !isWaitCancelled(e)) setError(errorText(e));
    } finally {
      turn.end();
    }
  };

  const disable = async () => {
    if (mode.kind !== 'confirm-disable' || busy) return;
    const turn = wait.start();
    setError(null);
    try {
      await twoFactorDisable(mode.password);
      if (!turn.current()) return;
      setInfo('Two-factor authentication disabled.');
      setMode({ kind: 'idle' });
    } catch (e) {
      if (!turn.current() || isWaitCancelled(e)) return;
      // Every account must use it: the core tells this refusal by its kind.
      if (errorKind(e) === 'twofa_required_by_policy') {
        setPolicy(true);
        setMode({ kind: 'idle' });
      } else {
        setError(errorText(e));
      }
    } finally {
      turn.end();
    }
  };

  let part;
  switch (mode.kind) {
    case 'idle':
      part = twofa_enabled ? (
        <Button variant="danger" size="sm" disabled={busy} onClick={() => setMode({ kind: 'confirm-disable', password: '' })}>
          Turn off 2FA
        </Button>
      ) : (
        <Button size="sm" disabled={busy} onClick={() => void start()}>
          Enable 2FA now
        </Button>
      );
      break;
    case 'starting':
      part = (
        <div>
          <div style={{ fontSize: 12, color: 'var(--ink-muted)' }}>
            Emailing a confirmation code to <b>{email}</b>…
          </div>
          <div style={buttons}>
            <Button variant="ghost" size="sm" onClick={wait.cancel} title="Stop waiting (Esc)">
              Cancel
            </Button>
          </div>
        </div>
      );
      break;
    case 'code':
      part = (
        <div>
          <div style={line}>
            We emailed a 6-digit code to <b>{email}</b>. Enter it here to enable 2FA.
          </div>
          <OneTimeCodeInput
            aria-label="Two-factor code"
            value={mode.code}
            onChange={(code) => setMode({ kind: 'code', code })}
            onSubmit={() => void confirm()}
            disabled={busy}
            autoFocus
          />
          <div style={buttons}>
            <CancelButton busy={busy} onCancelWait={wait.cancel} onLeave={() => setMode({ kind: 'idle' })} />
            <Button size="sm" disabled={busy || mode.code.length !== 6} onClick={() => void confirm()}>
              {busy ? 'Enabling…' : 'Confirm'}
            </Button>
          </div>
        </div>
      );
      break;
    case 'confirm-disable':
      part = (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void disable();
          }}
        >
          <div style={line}>Re-enter your password to turn off 2FA. We do this to protect your account from session theft.</div>
          <input
            type="password"
            aria-label="Current password"
            placeholder="Current password"
            autoFocus
            autoComplete="current-password"
            disabled={busy}
            value={mode.password}
            onChange={(e) => setMode({ kind: 'confirm-disable', password: e.target.value })}
            style={{ width: '100%' }}
          />
          <div style={buttons}>
            <CancelButton busy={busy} onCancelWait={wait.cancel} onLeave={() => setMode({ kind: 'idle' })} />
            <Button type="submit" variant="danger" size="sm" disabled={busy || mode.password === ''}>
              {busy ? 'Disabling…' : 'Disable 2FA'}
            </Button>
          </div>
        </form>
      );
      break;
  }

  return (
    <div>
      <InfoRow label="Email" value={email} />
      <InfoRow label="Email verified" value={email_verified ? 'Yes' : 'No — verification recommended'} />
      {!email_verified ? (
        <Button variant="secondary" size="sm" onClick={onVerify} style={{ marginTop: 8 }}>
          Verify email
        </Button>
      ) : null}
      <div style={{ height: 12 }} />
      <InfoRow
        label="Two-factor auth"
        value={
          twofa_enabled
            ? 'Enabled · A 6-digit code is emailed at each fresh sign-in (about once per device per month).'
            : 'Off · will be enabled at next sign-in'
        }
      />
      <div style={{ marginTop: 10 }}>{part}</div>
      {policy ? <TwoFactorRequiredDialog onClose={() => setPolicy(false)} /> : null}
      {info !== null ? (
        <div role="status" style={{ marginTop: 10, fontSize: 12, color: 'var(--good, #7fd49b)' }}>
          {info}
        </div>
      ) : null}
      {error !== null ? (
        <div role="alert" style={{ marginTop: 10, fontSize: 12, color: 'var(--danger, #ff5d5d)', whiteSpace: 'pre-wrap' }}>
          {error}
        </div>
      ) : null}
      <Note>
        Emailed 6-digit codes — no authenticator app needed. Codes expire after 10 minutes; 5 attempts max per code. Email
        sender is <Address>{EMAIL_SENDER}</Address>.
      </Note>
    </div>
  );
}
