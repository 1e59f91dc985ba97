import { useEffect, useRef, useState } from 'react';
import type { FormEvent, ReactNode } from 'react';
import { shell } from '../../host';
import { isWaitCancelled, useUser } from '../../session/UserProvider';
import { useCancellableWait } from '../../session/useCancellableWait';
import { BrandBackdrop, Logo, Wordmark } from '../../ui/brand';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { FormField } from '../../ui/FormField';
import { serverFailureText } from '../../ui/messages';
import { OneTimeCodeInput } from '../../ui/OneTimeCodeInput';
import { CentredCard, useAlive } from '../common';
import { NOTICE_KEY } from '../home/HomeScreen';

export const ENROLLED_NOTICE = 'Two-factor authentication is now active on your account.';
export const MIN_PASSWORD_CHARS = 8;
export const LOCAL_SESSION_NOTE = 'Local session: any e-mail and password sign in, on this machine only.';

/** Length as the core counts it: code points, not UTF-16 units. */
export function passwordLength(password: string): number {
  return [...password].length;
}

type Step = { kind: 'login' } | { kind: 'signup' } | { kind: 'twofa'; challenge: string; emailForLabel: string; enrolling: boolean };

const full = { width: '100%' } as const;
const EXAMPLE_EMAIL = 'you@studio.com';

function TextLinkButton({ children, onClick, disabled }: { children: ReactNode; onClick: () => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      style={{
        display: 'block',
        width: '100%',
        marginTop: 14,
        textAlign: 'center',
        background: 'transparent',
        border: 'none',
        fontSize: 12,
        color: 'var(--ink-muted)',
        cursor: disabled ? 'not-allowed' : 'pointer',
        borderRadius: 6,
      }}
    >
      {children}
    </button>
  );
}

/**
 * A full-width submit button; while its wait runs, a "Cancel" beside it gives the wait up
 * (as Escape does).
 */
export function SubmitWithCancel({
  busy,
  disabled,
  onCancelWait,
  marginTop,
  children,
}: {
  busy: boolean;
  disabled: boolean;
  onCancelWait?: () => void;
  marginTop: number;
  children: ReactNode;
}) {
  return (
    <div style={{ display: 'flex', gap: 8, marginTop }}>
      <Button type="submit" size="lg" disabled={disabled} style={{ flex: 1, minWidth: 0 }}>
        {children}
      </Button>
      {busy && onCancelWait ? (
        <Button type="button" variant="secondary" size="lg" onClick={onCancelWait} title="Stop waiting (Esc)">
          Cancel
        </Button>
      ) : null}
    </div>
  );
}

export interface TwoFactorCodeStepProps {
  email: string;
  enrolling: boolean;
  code: string;
  setCode: (c: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
  busy: boolean;
  /** Gives up the wait for the backend's answer; the step stays with its digits. */
  onCancelWait?: () => void;
}

export function TwoFactorCodeStep({ email, enrolling, code, setCode, onSubmit, onCancel, busy, onCancelWait }: TwoFactorCodeStepProps) {
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      {enrolling ? (
        <div
          style={{
            fontSize: 11,
            textTransform: 'uppercase',
            letterSpacing: '0.08em',
            color: 'var(--brand, #ff7a59)',
            marginBottom: 6,
          }}
        >
          Enable two-factor authentication
        </div>
      ) : null}
      <p style={{ fontSize: 13, color: 'var(--ink-muted)', lineHeight: 1.55, margin: '0 0 16px' }}>
        {enrolling ? (
          <>
            We emailed a 6-digit code to <b>{email}</b>. Confirm it to enable two-factor authentication on your account. The
            code expires in 10 minutes.
          </>
        ) : (
          <>
            We emailed a 6-digit code to <b>{email}</b>. Enter it below to finish signing in. The code expires in 10
            minutes.
          </>
        )}
      </p>
      <OneTimeCodeInput aria-label="Code" value={code} onChange={setCode} onSubmit={onSubmit} disabled={busy} autoFocus />
      <SubmitWithCancel busy={busy} disabled={busy || code.length !== 6} onCancelWait={onCancelWait} marginTop={16}>
        {busy ? (enrolling ? 'Enabling…' : 'Verifying…') : enrolling ? 'Confirm & enable 2FA' : 'Verify & sign in'}
      </SubmitWithCancel>
      <TextLinkButton onClick={onCancel} disabled={busy}>
        Didn't receive a code? Restart sign-in
      </TextLinkButton>
    </form>
  );
}

/** Sign-in, sign-up and the two-factor step; shown while nobody is signed in. */
export function AuthScreen() {
  const { signIn, signUp, signInTwoFactor } = useUser();
  const alive = useAlive();
  const card = useRef<HTMLDivElement>(null);
  // A cancel leaves the form as it was before the submit, with the focus back in it.
  const wait = useCancellableWait(() => {
    setTimeout(() => {
      const code = card.current?.querySelector<HTMLInputElement>('input[autocomplete="one-time-code"]');
      (code ?? emailInput.current)?.focus();
    }, 0);
  });
  const busy = wait.waiting;
  const [step, setStepState] = useState<Step>({ kind: 'login' });
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [displayName, setDisplayName] = useState('');
  const [code, setCode] = useState('');
  const [error, setError] = useState<string | null>(null);
  const emailInput = useRef<HTMLInputElement>(null);
  const [localOnly, setLocalOnly] = useState(false);

  useEffect(() => {
    shell<boolean>('local_sessions').then(
      (yes) => {
        if (alive.current) setLocalOnly(yes === true);
      },
      () => {
        // An older shell without the question: say nothing.
      },
    );
  }, [alive]);

  // Each form starts in its Email field, also after a switch (autoFocus fires on mount only).
  useEffect(() => {
    if (step.kind !== 'twofa') emailInput.current?.focus();
  }, [step.kind]);

  const setStep = (next: Step) => {
    if (next.kind !== step.kind) {
      setError(null);
      setCode('');
    }
    setStepState(next);
  };

  const submitSignIn = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || email.trim() === '' || password === '') return;
    const turn = wait.start();
    setError(null);
    try {
      const answer = await signIn(email, password);
      if (!turn.current()) return;
      if (answer && 'session' in answer && answer.session) return;
      if (answer && 'challenge' in answer && answer.challenge) {
        setStep({
          kind: 'twofa',
          challenge: answer.challenge,
          emailForLabel: answer.email || email,
          enrolling: answer.enrolling === true,
        });
      } else {
        setError('Sign-in returned no session and no 2FA challenge.');
      }
    } catch (err) {
      if (turn.current() && !isWaitCancelled(err)) setError(serverFailureText(err));
    } finally {
      turn.end();
    }
  };

  const submitSignUp = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || email.trim() === '' || passwordLength(password) < MIN_PASSWORD_CHARS) return;
    const turn = wait.start();
    setError(null);
    try {
      await signUp(email, password, displayName);
    } catch (err) {
      if (turn.current() && !isWaitCancelled(err)) setError(serverFailureText(err));
    } finally {
      turn.end();
    }
  };

  const submitCode = async () => {
    if (step.kind !== 'twofa' || busy) return;
    const turn = wait.start();
    setError(null);
    try {
      const answer = await signInTwoFactor(step.challenge, code);
      if (!turn.current()) return;
      if (answer && answer.enrolled_now === true) {
        try {
          window.sessionStorage.setItem(NOTICE_KEY, ENROLLED_NOTICE);
        } catch {
          // The notice is a courtesy; sign-in has succeeded.
        }
      }
    } catch (err) {
      if (turn.current() && !isWaitCancelled(err)) setError(serverFailureText(err));
    } finally {
      turn.end();
    }
  };

  let content: ReactNode;
  if (step.kind === 'login') {
    content = (
      <form key="login" onSubmit={(e) => void submitSignIn(e)} noValidate>
        <FormField label="Email">
          <input
            ref={emailInput}
            type="email"
            style={full}
            value={email}
            disabled={busy}
            placeholder={EXAMPLE_EMAIL}
            autoComplete="username"
            onChange={(e) => setEmail(e.target.value)}
          />
        </FormField>
        <FormField label="Password">
          <input
            type="password"
            style={full}
            value={password}
            disabled={busy}
            placeholder="••••••••"
            autoComplete="current-password"
            onChange={(e) => setPassword(e.target.value)}
          />
        </FormField>
        <SubmitWithCancel busy={busy} disabled={busy || email.trim() === '' || password === ''} onCancelWait={wait.cancel} marginTop={22 - 14}>
          {busy ? 'Signing in…' : 'Sign in'}
        </SubmitWithCancel>
        <TextLinkButton disabled={busy} onClick={() => setStep({ kind: 'signup' })}>
          New here? Create an account
        </TextLinkButton>
      </form>
    );
  } else if (step.kind === 'signup') {
    content = (
      <form key="signup" onSubmit={(e) => void submitSignUp(e)} noValidate>
        <FormField label="Display name (optional)">
          <input
            style={full}
            value={displayName}
            disabled={busy}
            placeholder="Your name"
            autoComplete="name"
            onChange={(e) => setDisplayName(e.target.value)}
          />
        </FormField>
        <FormField label="Email">
          <input
            ref={emailInput}
            type="email"
            style={full}
            value={email}
            disabled={busy}
            placeholder={EXAMPLE_EMAIL}
            autoComplete="username"
            onChange={(e) => setEmail(e.target.value)}
          />
        </FormField>
        <FormField label="Password (min 8 chars)">
          <input
            type="password"
            style={full}
            value={password}
            disabled={busy}
            placeholder="••••••••"
            autoComplete="new-password"
            onChange={(e) => setPassword(e.target.value)}
          />
        </FormField>
        <SubmitWithCancel
          busy={busy}
          disabled={busy || email.trim() === '' || passwordLength(password) < MIN_PASSWORD_CHARS}
          onCancelWait={wait.cancel}
          marginTop={18 - 14}
        >
          {busy ? 'Creating account…' : 'Create account'}
        </SubmitWithCancel>
        <TextLinkButton disabled={busy} onClick={() => setStep({ kind: 'login' })}>
          Already have an account? Sign in
        </TextLinkButton>
      </form>
    );
  } else {
    content = (
      <TwoFactorCodeStep
        email={step.emailForLabel}
        enrolling={step.enrolling}
        code={code}
        setCode={setCode}
        busy={busy}
        onCancelWait={wait.cancel}
        onSubmit={() => void submitCode()}
        onCancel={() => {
          setStep({ kind: 'login' });
          setPassword('');
        }}
      />
    );
  }

  return (
    <BrandBackdrop>
      <CentredCard width={460}>
        <Card padding={32}>
          <div ref={card}>
            <div style={{ display: 'flex', alignItems: 'center', gap: 12, marginBottom: 24 }}>
              <Logo size={44} />
              <Wordmark size={22} />
            </div>
            {localOnly && step.kind !== 'twofa' ? (
              <p data-testid="local-session-note" style={{ fontSize: 12, lineHeight: 1.5, color: 'var(--ink-muted)', margin: '-8px 0 16px' }}>
                {LOCAL_SESSION_NOTE}
              </p>
            ) : null}
            {content}
            {error !== null ? (
              <div
                role="alert"
                data-testid="auth-error"
                style={{
                  marginTop: 12,
                  color: 'var(--danger, #ff5d5d)',
                  fontSize: 12,
                  fontFamily: 'ui-monospace, SFMono-Regular, Menlo, monospace',
                  lineHeight: 1.5,
                  whiteSpace: 'pre-wrap',
                  background: 'rgba(255, 93, 93, 0.06)',
                  border: '1px solid rgba(255, 93, 93, 0.25)',
                  borderRadius: 8,
                  padding: 10,
                  maxHeight: 220,
                  overflowY: 'auto',
                  userSelect: 'text',
                }}
              >
                {error}
              </div>
            ) : null}
          </div>
        </Card>
      </CentredCard>
    </BrandBackdrop>
  );
}
