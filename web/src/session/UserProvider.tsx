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
  /**
   * Gives up every account operation still waiting on the core: each rejects with
   * `WaitCancelled` and stores nothing, and the core stops its request.
   */
  cancelWait(): void;
}

/** The rejection of an account operation that the user gave up. */
export class WaitCancelled extends Error {
  constructor() {
    super('Cancelled');
    this.name = 'WaitCancelled';
  }
}

export function isWaitCancelled(e: unknown): boolean {
  return e instanceof WaitCancelled;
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
  const held = useRef<Session | null>(null);

  // Created once: the operations never change identity.
  const [ops] = useState<UserOperations>(() => {
    const store = (s: Session | null | undefined) => {
      held.current = s ?? null;
      setSession(s ?? null);
    };
    // Raised by every cancel: an operation that began before it never stores its answer.
    let epoch = 0;
    const cancellable = async <T,>(run: () => Promise<T>, late: (answer: T) => void): Promise<T> => {
      const mine = epoch;
      let answer: T;
      try {
        answer = await run();
      } catch (e) {
        throw epoch !== mine ? new WaitCancelled() : e;
      }
      if (epoch !== mine) {
        late(answer);
        throw new WaitCancelled();
      }
      return answer;
    };
    // A sign-in the core had finished just before the cancel reached it is undone, so that the page
    // and the core agree that nobody signed in; one that another attempt made since stays.
    const undoLateSignIn = (s: Session | null | undefined) => {
      if (s && held.current === null) void appApi.userSignOut().catch(() => {});
    };
    // A settings change the backend made before the cancel is the account's state now.
    const keepLateSession = (s: Session) => {
      if (held.current !== null) store(s);
    };
    const ignore = () => {};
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
        const answer = await cancellable(
          () => appApi.userSignIn(email, password),
          (late) => undoLateSignIn(late && 'session' in late ? late.session : null),
        );
        // A two-factor challenge stores nothing yet.
        if (answer && 'session' in answer && answer.session) store(answer.session);
        return answer;
      },
      async signInTwoFactor(challenge, code) {
        const answer = await cancellable(
          () => appApi.userSignInTwoFactor(challenge, code),
          (late) => undoLateSignIn(late?.session),
        );
        store(answer.session);
        return answer;
      },
      async signUp(email, password, displayName) {
        const s = await cancellable(() => appApi.userSignUp(email, password, displayName), undoLateSignIn);
        store(s);
        return s;
      },
      async signOut() {
        await appApi.userSignOut();
        store(null);
      },
      async verifyEmailCode(code) {
        const s = await cancellable(() => appApi.userVerifyEmailCode(code), keepLateSession);
        store(s);
        return s;
      },
      async verifyEmailResend() {
        await cancellable(() => appApi.userVerifyEmailResend(), ignore);
      },
      async twoFactorStart() {
        await cancellable(() => appApi.userTwoFactorStart(), ignore);
      },
      async twoFactorEnable(code) {
        const s = await cancellable(() => appApi.userTwoFactorEnable(code), keepLateSession);
        store(s);
        return s;
      },
      async twoFactorDisable(password) {
        const s = await cancellable(() => appApi.userTwoFactorDisable(password), keepLateSession);
        store(s);
        return s;
      },
      cancelWait() {
        epoch += 1;
        // An older core without the command: the page still stores nothing late.
        void appApi.userCancelWait().catch(() => {});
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
