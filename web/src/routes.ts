import { useState } from 'react';
import type { Project } from './types';

export type RouteName = 'welcome' | 'new-project' | 'editor' | 'settings' | 'email-verify';

/**
 * Where the page is. Navigation lives in memory only: a route is replaced
 * whole on every move and the way back travels in `from`.
 */
export interface Route {
  name: RouteName | string;
  /** "editor": the project as the editor opens it. */
  project?: Project;
  /** "editor": the project file the editor saves to. */
  path?: string;
  /** "editor": a sentence to show once as the editor opens (what a build left out). */
  notice?: string;
  /** "editor": the project holds changes its file lacks (a save failed and the user left anyway). */
  unsaved?: boolean;
  /** "settings", "email-verify": where leaving the screen returns to. */
  from?: Route;
}

/** Replaces the route at once; screens move through `Navigate` (navigation.ts). */
export type SetRoute = (next: Route) => void;

export const START_ROUTE: Route = { name: 'welcome' };

/** The current route; `setRoute` replaces it with exactly the value passed. */
export function useRoute(initial: Route = START_ROUTE): { route: Route; setRoute: SetRoute } {
  const [route, setRouteState] = useState<Route>(initial);
  // Wrapped so a route is never taken for a state updater function.
  const [setRoute] = useState<SetRoute>(() => (next: Route) => setRouteState(() => next));
  return { route, setRoute };
}
