import { createContext, useContext, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { appApi } from '../api/client';
import type { Session, SignInResult, TwoFactorSignInResult } from '../types';

export interface UserOperations {
  refresh(): Promise<Session | null>;
  signIn(email: string, password: string): Promise<SignInResult>;
  signInTwoFactor(challenge: string, code: string): Promise<TwoFactorSignInResult>;
  signUp(email: string, password: string, displayName?: string | null): Promise<Session>;
  signOut(): Promise<void>;
  verifyEmailCode(code: string): Promise<Session>;
  verifyEmailResend(): Promise<void>;
  twoFactorStart(): Promise<void>;
  twoFactorEnable(code: string): Promise<Session>;
  twoFactorDisable(password: string): Promise<Session>;
}

export interface UserContextValue extends UserOperations {
  session: Session | null;
  loading: boolean;
}

const UserContext = createContext<UserContextValue | null>(null);

/** Holds the signed-in session for the whole page; mount once, around App. */
export function UserProvider({ children }: { children?: ReactNode }) {
  const [session, setSession] = useState<Session | null>(null);
  const [loading, setLoading] = useState(true);

  // Created once: the operations never change identity.
  const [ops] = useState<UserOperations>(() => {
    const store = (s: Session | null | undefined) => setSession(s ?? null);
    return {
      async refresh() {
        let next: Session | null = null;
        try {
          next = (await appApi.userCurrent()) ?? null;
        } catch {
          // An unreadable session is the same as none.
          next = null;
        }
        store(next);
        setLoading(false);
        return next;
      },
      async signIn(email, password) {
        const answer = await appApi.userSignIn(email, password);
        // A two-factor challenge stores nothing yet.
        if (answer && 'session' in answer && answer.session) store(answer.session);
        return answer;
      },
      async signInTwoFactor(challenge, code) {
        const answer = await appApi.userSignInTwoFactor(challenge, code);
        store(answer.session);
        return answer;
      },
      async signUp(email, password, displayName) {
        const s = await appApi.userSignUp(email, password, displayName);
        store(s);
        return s;
      },
      async signOut() {
        await appApi.userSignOut();
        store(null);
      },
      async verifyEmailCode(code) {
        const s = await appApi.userVerifyEmailCode(code);
        store(s);
        return s;
      },
      async verifyEmailResend() {
        await appApi.userVerifyEmailResend();
      },
      async twoFactorStart() {
        await appApi.userTwoFactorStart();
      },
      async twoFactorEnable(code) {
        const s = await appApi.userTwoFactorEnable(code);
        store(s);
        return s;
      },
      async twoFactorDisable(password) {
        const s = await appApi.userTwoFactorDisable(password);
        store(s);
        return s;
      },
    };
  });

  // The start-up load runs once, also under strict mode's double effects.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void ops.refresh();
  }, [ops]);

  const value = useMemo<UserContextValue>(() => ({ ...ops, session, loading }), [ops, session, loading]);

  return <UserContext.Provider value={value}>{children}</UserContext.Provider>;
}

export function useUser(): UserContextValue {
  const value = useContext(UserContext);
  if (!value) throw new Error('useUser must be used inside <UserProvider>');
  return value;
}
