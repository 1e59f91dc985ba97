import { useCallback, useState } from 'react';

/** The selected clip on the video track and the selected item on the text track, by index. */
export interface Selection {
  clip: number | null;
  fx: number | null;
}

const NONE: Selection = { clip: null, fx: null };

/** The editor's selection, kept in one place; every reader gets it from here. */
export function useSelection() {
  const [selection, setSelection] = useState<Selection>(NONE);
  const selectClip = useCallback((clip: number | null) => setSelection((s) => (s.clip === clip ? s : { ...s, clip })), []);
  const selectFx = useCallback((fx: number | null) => setSelection((s) => (s.fx === fx ? s : { ...s, fx })), []);
  const clear = useCallback(() => setSelection(NONE), []);
  return { selection, setSelection, selectClip, selectFx, clear };
}
