import { useEffect, useState, useSyncExternalStore } from 'react';
import { appApi } from '../api/client';
import type { Project } from '../types';
import { AUTOSAVE_DELAY_MS, AutosaveController } from './model/autosave';
import type { AutosaveState } from './model/autosave';

/**
 * The autosave without its state: the editor hands the controller to the
 * indicator, so a save starting or ending re-renders only the indicator.
 */
export function useAutosaveController(project: Project | null, path: string | null, delayMs = AUTOSAVE_DELAY_MS, unsaved = false): AutosaveController {
  const [ctl] = useState(() => new AutosaveController((p, proj) => appApi.saveProject(p, proj), delayMs));
  useEffect(() => {
    ctl.update(project, path, unsaved);
  }, [ctl, project, path, unsaved]);
  // Unmounting writes a change still waiting instead of dropping it.
  useEffect(() => () => ctl.dispose(), [ctl]);
  return ctl;
}

export function useAutosaveState(ctl: AutosaveController): AutosaveState {
  return useSyncExternalStore(ctl.subscribe, ctl.getState);
}

export interface Autosave extends AutosaveState {
  /** Writes at once; answers whether the file holds the latest project. */
  flush: () => Promise<boolean>;
}

export function useAutosave(project: Project | null, path: string | null, delayMs = AUTOSAVE_DELAY_MS): Autosave {
  const ctl = useAutosaveController(project, path, delayMs);
  const state = useAutosaveState(ctl);
  const [flush] = useState(() => () => ctl.flush());
  return { ...state, flush };
}
