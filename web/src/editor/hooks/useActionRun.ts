// The editor's `run`: performs a row of the action table on the state as of now and applies its
// result, the project as one step of the history (a gesture's repeats share one), the selection
// and the marks beside it. A rebuild in flight refuses an edit whole.

import { useCallback, useRef, useState } from 'react';
import type { MutableRefObject } from 'react';
import { NO_MARKS, performAction } from '../actions';
import type { ActionArgs, ActionEnv, EditorState, Marks, Run } from '../actions';
import * as ops from '../model/ops';
import { selectionIn } from '../model/selection';
import type { UndoHistory } from '../useUndoHistory';
import { useSelection } from './useSelection';

export interface ActionRun {
  run: Run;
  /** What the actions drive beside the state: set by the screen on every render. */
  env: MutableRefObject<ActionEnv | null>;
  /** The choice as the screen shows it (it follows its clip along the track). */
  chosen: ReturnType<typeof useSelection>['chosen'];
  marks: Marks;
  /** Lets go of a choice whose clip has left the project (after undo or redo). */
  keepIfThere: () => void;
}

export function useActionRun(history: Pick<UndoHistory, 'latest' | 'set'>, locked: () => boolean): ActionRun {
  const { latest, set: setProject } = history;
  const { chosen, current: chosenNow, select, keepIfThere } = useSelection(latest);
  // The marks as of now, also before React has rendered them (I and O pressed in one frame).
  const [marks, setMarks] = useState<Marks>(NO_MARKS);
  const marksNow = useRef<Marks>(NO_MARKS);
  const env = useRef<ActionEnv | null>(null);
  const run = useCallback<Run>(
    (name, ...rest) => {
      const args = rest[0] as ActionArgs[typeof name];
      const before: EditorState = { project: latest(), selection: selectionIn(latest(), chosenNow()), marks: marksNow.current };
      if (!env.current) return false;
      const { did, next } = performAction(name, args, before, env.current, locked);
      if (!did || !next) return did;
      if (next.project !== before.project) {
        const gesture = (args as { gesture?: string } | undefined)?.gesture ?? null;
        // Text past the end of a film the edit shortened is kept in it, in the same step.
        setProject((p) => (name === 'replaceProject' ? next.project : ops.keepTextInFilm(p, next.project)), gesture);
      }
      if (next.selection !== before.selection) select(next.selection);
      if (next.marks !== before.marks) {
        marksNow.current = next.marks;
        setMarks(next.marks);
      }
      return true;
    },
    [latest, locked, chosenNow, select, setProject],
  );
  return { run, env, chosen, marks, keepIfThere };
}
