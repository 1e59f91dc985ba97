import { useSyncExternalStore } from 'react';

// Which dialogs are mounted, oldest first. Only the top one handles Escape and
// keeps Tab inside; the editor's shortcuts and drops stand still while any is open.

const stack: object[] = [];
const listeners = new Set<() => void>();

function changed(): void {
  for (const l of [...listeners]) l();
}

export function pushModal(token: object): void {
  stack.push(token);
  changed();
}

export function removeModal(token: object): void {
  const i = stack.lastIndexOf(token);
  if (i < 0) return;
  stack.splice(i, 1);
  changed();
}

export function isTopModal(token: object): boolean {
  return stack.length > 0 && stack[stack.length - 1] === token;
}

/** True while any `Modal` is mounted. */
export function isModalOpen(): boolean {
  return stack.length > 0;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** `isModalOpen` as a hook: re-renders when a dialog opens or closes. */
export function useModalOpen(): boolean {
  return useSyncExternalStore(subscribe, isModalOpen, isModalOpen);
}
