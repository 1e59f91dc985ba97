import { useCallback, useRef, useState } from 'react';

/**
 * A rebuild in flight owns the project until its answer replaces it: edits, undo and imports wait
 * or are dropped while it runs. The job is read synchronously by callbacks, so it is held in a ref
 * beside the state that shows the busy cursor.
 */
export function useRebuildLock() {
  const [job, setJob] = useState<Promise<void> | null>(null);
  const current = useRef<Promise<void> | null>(null);
  const onRunning = useCallback((next: Promise<void> | null) => {
    current.current = next;
    setJob(next);
  }, []);
  const locked = useCallback(() => current.current != null, []);
  /** Resolves once no rebuild is running (a rebuild that fails counts as over). */
  const settled = useCallback(async () => {
    while (current.current) await current.current.catch(() => undefined);
  }, []);
  return { rebuilding: job != null, onRunning, locked, settled };
}
