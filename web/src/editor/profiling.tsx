// Render counting for the editor's regions. Nothing listens outside tests,
// and React's Profiler costs nothing in a production build.

import { Profiler } from 'react';
import type { ReactNode } from 'react';

type Listener = (id: string) => void;
const listeners = new Set<Listener>();

export function onRegionRender(fn: Listener): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function Region({ id, children }: { id: string; children: ReactNode }) {
  return (
    <Profiler id={id} onRender={(rid) => listeners.forEach((l) => l(rid))}>
      {children}
    </Profiler>
  );
}
