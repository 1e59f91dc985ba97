import { useCallback, useRef, useState } from 'react';
import type { Project } from '../../types';
import { choose, NOTHING, selectionIn } from '../model/selection';
import type { Chosen, Selection } from '../model/selection';

export { choose, NOTHING, selectionIn };
export type { Chosen, Selection } from '../model/selection';

/**
 * The editor's selection, kept in one place. `latest` is the project as of now: an index given
 * right after an edit names a clip of the edited project. `current` reads the choice as of now,
 * also before React has rendered it (two keys pressed in one frame).
 */
export function useSelection(latest: () => Project) {
  const [chosen, setChosenState] = useState<Chosen>(null);
  const now = useRef<Chosen>(null);
  const setChosen = useCallback((c: Chosen) => {
    const old = now.current;
    if (old?.track === c?.track && old?.id === c?.id) return;
    now.current = c;
    setChosenState(c);
  }, []);
  const current = useCallback(() => now.current, []);
  /** Chooses what `s` selects in the project as of now (at most one of its indices is set). */
  const select = useCallback(
    (s: Selection) => setChosen(s.clip != null ? choose(latest(), 'clip', s.clip) : s.fx != null ? choose(latest(), 'fx', s.fx) : null),
    [latest, setChosen],
  );
  /** Lets go of a choice whose clip has left the project (after undo or redo). */
  const keepIfThere = useCallback(() => {
    if (selectionIn(latest(), now.current) === NOTHING) setChosen(null);
  }, [latest, setChosen]);
  return { chosen, current, select, keepIfThere };
}
