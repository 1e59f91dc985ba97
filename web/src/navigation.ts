import { useEffect, useRef } from 'react';
import type { Route } from './routes';

/** Moves the page; answers true when the move happened. */
export type Navigate = (next: Route, opts?: { force?: boolean }) => Promise<boolean>;

/** Work that must finish before a screen is left; false keeps the screen. */
export type LeaveGuard = () => Promise<boolean>;

/** How long a move waits for a guard before going on as if it answered true. */
export const LEAVE_GUARD_TIMEOUT_MS = 2000;

const guards = new Set<{ current: LeaveGuard | null }>();

/**
 * Registers the work the mounted screen needs finished before it is left
 * (the editor flushes its save). The latest function passed is the one run.
 */
export function useLeaveGuard(guard: LeaveGuard | null): void {
  const ref = useRef<LeaveGuard | null>(guard);
  ref.current = guard;
  useEffect(() => {
    guards.add(ref);
    return () => {
      guards.delete(ref);
    };
  }, []);
}

function bounded(run: LeaveGuard, ms: number): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => resolve(true), ms);
    let result: Promise<boolean>;
    try {
      result = Promise.resolve(run());
    } catch {
      result = Promise.resolve(false);
    }
    result.then(
      (ok) => {
        clearTimeout(timer);
        resolve(ok !== false);
      },
      () => {
        // A guard that fails has not done its work: stay.
        clearTimeout(timer);
        resolve(false);
      },
    );
  });
}

/** Runs every registered guard; true when all agree to leave. */
export async function runLeaveGuards(timeoutMs = LEAVE_GUARD_TIMEOUT_MS): Promise<boolean> {
  const pending = [...guards].map((g) => g.current).filter((g): g is LeaveGuard => g !== null);
  if (pending.length === 0) return true;
  const answers = await Promise.all(pending.map((g) => bounded(g, timeoutMs)));
  return answers.every(Boolean);
}

/**
 * The page's one way to move: waits for the leaving screen's guard, then sets
 * the route. A move asked for while another is waiting is ignored.
 */
export function createNavigate(setRoute: (next: Route) => void, timeoutMs = LEAVE_GUARD_TIMEOUT_MS): Navigate {
  let waiting = false;
  return async (next, opts) => {
    if (waiting) return false;
    if (!opts?.force) {
      waiting = true;
      let ok: boolean;
      try {
        ok = await runLeaveGuards(timeoutMs);
      } finally {
        waiting = false;
      }
      if (!ok) return false;
    }
    setRoute(next);
    return true;
  };
}
