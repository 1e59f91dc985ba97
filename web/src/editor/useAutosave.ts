import { useEffect, useState, useSyncExternalStore } from 'react';
import { appApi } from '../api/client';
import type { Project } from '../types';
import { AUTOSAVE_DELAY_MS, AutosaveController } from './model/autosave';
import type { AutosaveState } from './model/autosave';

export interface Autosave extends AutosaveState {
  /** Writes at once; answers whether the file holds the latest project. */
  flush: () => Promise<boolean>;
}

export function useAutosave(project: Project | null, path: string | null, delayMs = AUTOSAVE_DELAY_MS): Autosave {
  const [ctl] = useState(() => new AutosaveController((p, proj) => appApi.saveProject(p, proj), delayMs));
  useEffect(() => {
    ctl.update(project, path);
  }, [ctl, project, path]);
  // Unmounting writes a change still waiting instead of dropping it.
  useEffect(() => () => ctl.dispose(), [ctl]);
  const state = useSyncExternalStore(ctl.subscribe, ctl.getState);
  const [flush] = useState(() => () => ctl.flush());
  return { ...state, flush };
}
