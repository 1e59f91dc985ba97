// Edit → Undo and Edit → Redo arrive from the application menu as "menu:undo" and "menu:redo".
// A focused text field takes them as its own undo keys (the screen's history is not its to step);
// otherwise the screen that keeps a history (the editor) runs its action, unless a dialog is open.

import { useEffect, useRef } from 'react';
import { useHostEvent } from './host/useHostEvent';
import { isModalOpen } from './ui/modalStack';
import { historyKeyPress } from './editor/actions';

export type HistoryStep = 'undo' | 'redo';

// Inputs that hold no text of their own: their keys are clicks, steps or toggles.
const TEXTLESS_INPUTS = new Set(['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file', 'image']);

/** Whether the element edits text, so that Ctrl/Meta keys belong to it (undo, select all, …). */
export function takesText(el: HTMLElement): boolean {
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && !TEXTLESS_INPUTS.has((el as HTMLInputElement).type);
}

// A field whose text the page holds keeps its own history of what was typed (editor/fields/fieldUndo.ts)
// and answers its undo keys; any other is left to the web view's editing history.
function stepTextField(field: HTMLElement, step: HistoryStep) {
  const asked = new KeyboardEvent('keydown', historyKeyPress(step));
  if (field.dispatchEvent(asked)) document.execCommand(step);
}

const screens: { current: (step: HistoryStep) => void }[] = [];

/** Where the menu's Undo and Redo go while the calling screen is mounted. */
export function useMenuHistory(run: (step: HistoryStep) => void): void {
  const slot = useRef(run);
  slot.current = run;
  useEffect(() => {
    screens.push(slot);
    return () => {
      const i = screens.indexOf(slot);
      if (i >= 0) screens.splice(i, 1);
    };
  }, []);
}

export function menuHistoryStep(step: HistoryStep): void {
  const t = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  if (t && takesText(t)) return stepTextField(t, step);
  if (isModalOpen()) return;
  screens[screens.length - 1]?.current(step);
}

/** Listens for the menu's Undo and Redo; mounted once, by the App. */
export function useMenuEdit(): void {
  useHostEvent('menu:undo', () => menuHistoryStep('undo'));
  useHostEvent('menu:redo', () => menuHistoryStep('redo'));
}
