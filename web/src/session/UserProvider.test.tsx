import { act, render, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setHostPort } from '../host';
import { FakeHost } from '../test/fakeHost';
import type { Session } from '../types';
import { UserProvider, useUser } from './UserProvider';
import type { UserContextValue } from './UserProvider';

const session = (over: Partial<Session['user']> = {}): Session => ({
  user: { email: 'ana@example.org', display_name: 'Ana', email_verified: false, twofa_enabled: false, ...over },
  source: 'live',
  api_base: 'https://api.example.org/api/v1',
});

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  setHostPort(host);
});
afterEach(() => setHostPort(null));

// Under strict mode, as the page runs it: effects run twice on mount.
function mountUser() {
  const result = { current: undefined as unknown as UserContextValue };
  function Probe() {
    result.current = useUser();
    return null;
  }
  render(
    <StrictMode>
      <UserProvider>
        <Probe />
      </UserProvider>
    </StrictMode>,
  );
  return { result };
}

async function mounted() {
  const hook = mountUser();
  await waitFor(() => expect(hook.result.current.loading).toBe(false));
  return hook;
}

describe('UserProvider', () => {
  it.each([
    ['a session', () => session(), session()],
    ['null', () => null, null],
    ['a failure', () => {
      throw 'session file unreadable';
    }, null],
  ])('asks user_current once at start and stores its answer: %s', async (_l, answer, expected) => {
    host.on('user_current', answer);
    const { result } = mountUser();
    expect(result.current).toMatchObject({ loading: true, session: null });
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.session).toEqual(expected);
    expect(host.callsOf('user_current')).toHaveLength(1);
  });

  it('stores a sign-in session but not a two-factor challenge', async () => {
    host.on('user_current', () => null);
    const challenge = { challenge: 'c1', method: 'email', email: 'ana@example.org', enrolling: true };
    host.on('user_sign_in', () => challenge);
    const { result } = await mounted();
    const opsBefore = result.current.signIn;

    let answer: unknown;
    await act(async () => {
      answer = await result.current.signIn('ana@example.org', 'pw');
    });
    expect(answer).toEqual(challenge);
    expect(result.current.session).toBeNull();

    host.on('user_sign_in_two_factor', () => ({ session: session(), enrolled_now: true }));
    await act(async () => {
      answer = await result.current.signInTwoFactor('c1', '123456');
    });
    expect(answer).toEqual({ session: session(), enrolled_now: true });
    expect(result.current.session).toEqual(session());
    expect(result.current.signIn).toBe(opsBefore); // operations keep their identity
  });

  it('replaces the session with the updated one and drops it on sign-out', async () => {
    host.on('user_current', () => session());
    host.on('user_verify_email_code', () => session({ email_verified: true }));
    host.on('user_two_factor_enable', () => session({ email_verified: true, twofa_enabled: true }));
    host.on('user_sign_out', () => null);
    const { result } = await mounted();

    await act(() => result.current.verifyEmailCode('111111'));
    expect(result.current.session?.user.email_verified).toBe(true);
    await act(() => result.current.twoFactorEnable('222222'));
    expect(result.current.session?.user.twofa_enabled).toBe(true);
    await act(() => result.current.signOut());
    expect(result.current.session).toBeNull();
  });

  it('passes failures on and keeps the session as it was', async () => {
    host.on('user_current', () => session());
    host.on('user_sign_out', () => {
      throw 'io: Permission denied (os error 13)';
    });
    host.on('user_two_factor_disable', () => {
      throw 'Re-enter your password to confirm.';
    });
    const { result } = await mounted();
    await expect(result.current.signOut()).rejects.toBe('io: Permission denied (os error 13)');
    await expect(result.current.twoFactorDisable('')).rejects.toBe('Re-enter your password to confirm.');
    expect(result.current.session).toEqual(session());
  });

  it('refuses useUser outside the provider', () => {
    function Lost() {
      useUser();
      return null;
    }
    const quiet = console.error;
    console.error = () => {};
    try {
      expect(() => render(<Lost />)).toThrow('useUser must be used inside <UserProvider>');
    } finally {
      console.error = quiet;
    }
  });
});
