// A stand-in for the editor's `run` in component tests: the real action table over state held
// in the test, with a clock that stands still at 0.

import { useCallback, useRef, useState } from 'react';
import type { Project } from '../../types';
import { NO_MARKS, performAction } from '../actions';
import type { ActionArgs, ActionEnv, ActionName, EditorState, Run } from '../actions';
import { NOTHING } from '../model/selection';
import type { Selection } from '../model/selection';

const still: ActionEnv = {
  playheadMs: () => 0,
  totalMs: 0,
  playing: false,
  textFace: () => undefined,
  play: () => {},
  pause: () => {},
  stop: () => {},
  seek: () => {},
  stepFrame: () => {},
  zoom: () => {},
  zoomReset: () => {},
  undo: () => {},
  redo: () => {},
  save: () => {},
  showTab: () => {},
};

/** `run` over the table, telling `onRun` each action asked for. */
export function useTestRun(start: Project, selection: Selection = NOTHING, onRun?: (name: ActionName, args: unknown) => void) {
  const [state, setState] = useState<EditorState>({ project: start, selection, marks: NO_MARKS });
  const now = useRef(state);
  const seen = useRef(onRun);
  seen.current = onRun;
  const run = useCallback<Run>((name, ...rest) => {
    const args = rest[0] as ActionArgs[typeof name];
    seen.current?.(name, args);
    const out = performAction(name, args, now.current, still, () => false);
    if (out.next) {
      now.current = out.next;
      setState(out.next);
    }
    return out.did;
  }, []);
  return { state, run };
}
