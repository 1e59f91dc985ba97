import { useEffect, useRef } from 'react';
import { listen } from './index';
import type { HostEvent } from './index';

/**
 * Subscribes a component to a shell event for as long as it is mounted.
 * The subscription answers through a promise, so a component that unmounts
 * before that answer ends the subscription as soon as it arrives. The latest
 * handler is always the one called; changing it does not resubscribe.
 */
export function useHostEvent<P = unknown>(
  event: string,
  handler: (event: HostEvent<P>) => void,
): void {
  const latest = useRef(handler);
  latest.current = handler;

  useEffect(() => {
    let disposed = false;
    let unlisten: (() => void) | null = null;
    listen<P>(event, (e) => {
      if (!disposed) latest.current(e);
    }).then(
      (u) => {
        if (disposed) u();
        else unlisten = u;
      },
      () => {
        // A failed subscription is not reported; the event just never arrives.
      },
    );
    return () => {
      disposed = true;
      if (unlisten) unlisten();
    };
  }, [event]);
}
