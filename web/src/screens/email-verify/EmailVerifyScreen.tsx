import { useEffect, useRef, useState } from 'react';
import { EMAIL_SENDER } from '../../config';
import { isWaitCancelled, useUser } from '../../session/UserProvider';
import { useCancellableWait } from '../../session/useCancellableWait';
import { Address } from '../settings/parts';
import { BrandBackdrop, Logo, Wordmark } from '../../ui/brand';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { errorText } from '../../ui/messages';
import { OneTimeCodeInput } from '../../ui/OneTimeCodeInput';
import { caption, CentredCard, useAlive } from '../common';

export const RESEND_WAIT_S = 30;
export const VERIFIED_LEAVE_MS = 700;

export function EmailVerifyScreen({ onDone }: { onDone: () => void }) {
  const { session, verifyEmailCode, verifyEmailResend } = useUser();
  const alive = useAlive();
  const [code, setCode] = useState('');
  // Either wait can be given up (Cancel or Escape); the code stays as typed.
  const verifyWait = useCancellableWait();
  const resendWait = useCancellableWait();
  const verifying = verifyWait.waiting;
  const resending = resendWait.waiting;
  const [verified, setVerified] = useState(false);
  const [wait, setWait] = useState(0);
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const left = useRef(false);

  useEffect(() => {
    if (wait <= 0) return;
    const t = setTimeout(() => setWait((w) => Math.max(0, w - 1)), 1000);
    return () => clearTimeout(t);
  }, [wait]);

  // The pause after success must not outlive the screen.
  useEffect(() => () => clearTimeout(leaveTimer.current), []);

  /** Leaves once: a Skip and the timer after success cannot both move the page. */
  const leave = () => {
    if (left.current || !alive.current) return;
    left.current = true;
    clearTimeout(leaveTimer.current);
    onDone();
  };

  const verify = async () => {
    if (verifying || verified || code.length !== 6) return;
    const turn = verifyWait.start();
    setError(null);
    setInfo(null);
    try {
      await verifyEmailCode(code);
      if (!turn.current()) return;
      setVerified(true);
      setInfo("Verified — you're all set.");
      leaveTimer.current = setTimeout(leave, VERIFIED_LEAVE_MS);
    } catch (e) {
      if (turn.current() && !isWaitCancelled(e)) setError(errorText(e));
    } finally {
      turn.end();
    }
  };

  const resend = async () => {
    if (resending || wait > 0) return;
    const turn = resendWait.start();
    setError(null);
    setInfo(null);
    try {
      await verifyEmailResend();
      if (!turn.current()) return;
      setInfo('A new code is on the way.');
      setWait(RESEND_WAIT_S);
    } catch (e) {
      if (turn.current() && !isWaitCancelled(e)) setError(errorText(e));
    } finally {
      turn.end();
    }
  };

  const resendLabel = wait > 0 ? `Resend in ${wait}s` : resending ? 'Sending…' : 'Resend code';

  return (
    <BrandBackdrop>
      <CentredCard width={480}>
        <Card padding={32}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 12, marginBottom: 22 }}>
            <Logo size={40} />
            <div>
              <Wordmark size={20} />
              <div style={{ ...caption, marginTop: 4 }}>Verify email</div>
            </div>
          </div>
          <p style={{ fontSize: 13, color: 'var(--ink-muted)', lineHeight: 1.6, margin: '0 0 18px' }}>
            Enter the 6-digit code we emailed to{' '}
            <b style={{ color: 'var(--ink)' }}>{session ? session.user.email : 'your address'}</b>. Check spam if it doesn't
            arrive within a minute — sender is{' '}
            <Address>{EMAIL_SENDER}</Address>.
          </p>
          <OneTimeCodeInput
            aria-label="Verification code"
            value={code}
            onChange={setCode}
            onSubmit={() => void verify()}
            disabled={verifying || verified}
            autoFocus
          />
          <div style={{ display: 'flex', gap: 8, marginTop: 16 }}>
            <Button
              size="lg"
              disabled={verifying || verified || code.length !== 6}
              onClick={() => void verify()}
              style={{ flex: 1, minWidth: 0 }}
            >
              {verifying ? 'Verifying…' : 'Verify'}
            </Button>
            {verifying || resending ? (
              <Button
                variant="secondary"
                size="lg"
                title="Stop waiting (Esc)"
                onClick={() => {
                  verifyWait.cancel();
                  resendWait.cancel();
                }}
              >
                Cancel
              </Button>
            ) : null}
          </div>
          <div
            style={{
              display: 'flex',
              justifyContent: 'space-between',
              alignItems: 'center',
              marginTop: 14,
              fontSize: 12,
              color: 'var(--ink-muted)',
            }}
          >
            <Button
              variant="ghost"
              size="sm"
              disabled={verifying || verified}
              title="You can verify later — some features will stay limited until you do."
              onClick={leave}
            >
              Skip for now
            </Button>
            <Button variant="ghost" size="sm" disabled={resending || wait > 0 || verified} onClick={() => void resend()}>
              {resendLabel}
            </Button>
          </div>
          {info !== null ? (
            <div role="status" style={{ marginTop: 12, fontSize: 12, color: 'var(--good, #7fd49b)' }}>
              {info}
            </div>
          ) : null}
          {error !== null ? (
            <div role="alert" style={{ marginTop: 12, fontSize: 12, color: 'var(--danger, #ff5d5d)', whiteSpace: 'pre-wrap' }}>
              {error}
            </div>
          ) : null}
        </Card>
      </CentredCard>
    </BrandBackdrop>
  );
}
