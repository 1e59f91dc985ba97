import { useCallback, useEffect, useState } from 'react';
import { cancelQuit, onBeforeQuit, quitNow } from '../../host';
import { useLeaveGuard } from '../../navigation';
import type { Navigate } from '../../navigation';
import type { Route } from '../../routes';

export interface LeaveBlocked {
  /** Where the user was going when the save failed: another screen, or out of the program. */
  next: Route | 'quit';
  error: string;
}

export interface LeaveGuardOptions {
  navigate: Navigate;
  /** Waits for the rebuild and the imports, then writes the project; false when it is not on disk. */
  settle: () => Promise<boolean>;
  /** The sentence saying why the project is not saved. */
  unsavedText: () => string;
}

/** Leaving the editor and quitting the program: never before the project is on disk, unless the user says so. */
export function useEditorLeaveGuard({ navigate, settle, unsavedText }: LeaveGuardOptions) {
  const [leaveBlocked, setLeaveBlocked] = useState<LeaveBlocked | null>(null);
  useLeaveGuard(settle);
  // Quitting with a save that failed asks as Back does; false keeps the shell waiting for the answer.
  useEffect(
    () =>
      onBeforeQuit(async () => {
        const ok = await settle();
        if (!ok) setLeaveBlocked({ next: 'quit', error: unsavedText() });
        return ok;
      }),
    [settle, unsavedText],
  );

  const leave = useCallback(
    async (next: Route | 'quit', force = false) => {
      setLeaveBlocked(null);
      if (next === 'quit') {
        if (force || (await settle())) return void quitNow().catch(() => undefined);
        return setLeaveBlocked({ next, error: unsavedText() });
      }
      const moved = await navigate(next, force ? { force: true } : undefined);
      if (!moved && !force) setLeaveBlocked({ next, error: unsavedText() });
    },
    [navigate, settle, unsavedText],
  );
  const stay = useCallback(() => {
    if (leaveBlocked?.next === 'quit') void cancelQuit().catch(() => undefined);
    setLeaveBlocked(null);
  }, [leaveBlocked]);
  return { leaveBlocked, leave, stay };
}
