// The editor's keys and the Edit menu's Undo and Redo: each runs the action the table names for
// it, where the focus allows it (a text field keeps its own keys).

import { useCallback, useEffect } from 'react';
import { resolveKey } from '../actions';
import type { ActionName, KeyFocus, Run } from '../actions';
import { takesText, useMenuHistory } from '../../menuEdit';
import { isModalOpen } from '../../ui/modalStack';

/** Whether a focused element scrolls with the keys itself (the media pool's grid): it keeps Home and End. */
function scrollsByKeys(el: HTMLElement | null): boolean {
  if (!el || el === document.body || el.tabIndex < 0) return false;
  return el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth;
}

/** Where a key was pressed, as the action table's rules read it. */
function keyFocus(t: HTMLElement | null): KeyFocus {
  const control = !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable);
  return { modalOpen: isModalOpen(), field: t && takesText(t) ? 'text' : control ? 'control' : 'none', scrolls: scrollsByKeys(t) };
}

export function useEditorKeys(run: Run): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const t = e.target instanceof HTMLElement ? e.target : null;
      const found = resolveKey(e, keyFocus(t));
      if (!found) return;
      if ((run as (n: ActionName) => boolean)(found.name) && !found.keepsKey) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [run]);
  // Edit → Undo and Redo, when no text field has the focus.
  useMenuHistory(useCallback((step) => void run(step), [run]));
}
