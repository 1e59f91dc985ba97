import { useCallback, useEffect, useRef, useState } from 'react';
import { isModalOpen } from '../ui/modalStack';
import { useUser } from './UserProvider';

export interface Turn {
  /** Whether this wait is still the screen's current one (not cancelled, not replaced, still shown). */
  current(): boolean;
  /** Ends the wait; does nothing once it has been cancelled or replaced. */
  end(): void;
}

/**
 * One screen's wait on an account operation, which the user may give up with its Cancel button or
 * Escape. After a cancel the screen is as it was before the submit, and the late outcome of the
 * given-up operation reaches nothing: every continuation asks its turn first.
 */
export function useCancellableWait(onCancelled?: () => void) {
  const { cancelWait } = useUser();
  const [waiting, setWaiting] = useState(false);
  const turn = useRef(0);
  const shown = useRef(true);
  const after = useRef(onCancelled);
  after.current = onCancelled;

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const start = useCallback((): Turn => {
    const mine = ++turn.current;
    setWaiting(true);
    const current = () => shown.current && turn.current === mine;
    return {
      current,
      end: () => {
        if (current()) setWaiting(false);
      },
    };
  }, []);

  const waitingRef = useRef(false);
  waitingRef.current = waiting;
  const cancel = useCallback(() => {
    if (!waitingRef.current) return;
    turn.current += 1;
    waitingRef.current = false;
    setWaiting(false);
    cancelWait();
    after.current?.();
  }, [cancelWait]);

  useEffect(() => {
    if (!waiting) return;
    const onKey = (e: KeyboardEvent) => {
      // An open dialog (About, say) takes its own Escape.
      if (e.key !== 'Escape' || e.defaultPrevented || isModalOpen()) return;
      e.preventDefault();
      cancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [waiting, cancel]);

  return { waiting, start, cancel };
}
