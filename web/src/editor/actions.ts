// The editor's actions, one table: what each does, which keys ask for it and where the focus may
// be when a key does. The keyboard, the application menu's Undo and Redo and the toolbar's buttons
// all run an action by its name, so a key's rule is changed here and nowhere else.

import { lastFrameMs } from './preview/PreviewPlayer';
import * as ops from './model/ops';
import type { Updater } from './model/undo';
import { ZOOM_STEP } from './transport/clock';

/** What an action can reach: the editor's state as it is now and the operations on it. */
export interface ActionContext {
  edit(updater: Updater): void;
  undo(): void;
  redo(): void;
  save(): void;
  playheadMs(): number;
  totalMs: number;
  playing: boolean;
  play(): void;
  pause(): void;
  stop(): void;
  seek(ms: number): void;
  stepFrame(d: -1 | 1): void;
  zoom(factor: number): void;
  zoomReset(): void;
  /** What looks selected: a video clip or a text clip, never both. */
  selectedClip: number | null;
  selectClip(i: number | null): void;
  selectedFx: number | null;
  selectFx(i: number | null): void;
  clearSelection(): void;
  markInMs: number | null;
  markOutMs: number | null;
  setMarks(inMs: number | null, outMs: number | null): void;
}

/**
 * A key that asks for an action. `ctrl` is Ctrl or Meta held (or not); `shift` is matched only
 * where it is given. `key` matches the character typed, for layouts where the code differs.
 */
export interface KeyBinding {
  code?: string;
  key?: string;
  ctrl: boolean;
  shift?: boolean;
}

export interface EditorAction {
  name: ActionName;
  keys: readonly KeyBinding[];
  /** Whether its keys act while a text field has the focus (none do: the field keeps them). */
  inTextFields: boolean;
  /** Whether its keys act while a slider, box or list has the focus (they have no Ctrl keys of their own). */
  inControls: boolean;
  /** Whether an element that scrolls with the keys (the media pool's grid) keeps them instead. */
  yieldsToScrollers?: boolean;
  /** Whether the key goes on to the page after the action (Escape also closes what it opened). */
  keepsKey?: boolean;
  /** Runs the action; false when there was nothing for it to do, so its key goes on unused. */
  run(c: ActionContext): boolean | void;
}

export type ActionName =
  | 'undo'
  | 'redo'
  | 'save'
  | 'zoomIn'
  | 'zoomOut'
  | 'zoomReset'
  | 'playPause'
  | 'play'
  | 'pause'
  | 'stop'
  | 'stepBack'
  | 'stepForward'
  | 'goToStart'
  | 'goToEnd'
  | 'markIn'
  | 'markOut'
  | 'clearMarks'
  | 'liftMarks'
  | 'split'
  | 'deleteSelected'
  | 'escape';

const ctrl = (code: string, more: Partial<KeyBinding> = {}): KeyBinding => ({ code, ctrl: true, ...more });
const plain = (code: string): KeyBinding => ({ code, ctrl: false });
// Ctrl keys belong to a text field, but act in sliders, boxes and lists: Ctrl+Z right after a
// slider drag undoes the drag. Plain keys act only outside every control.
const withCtrl = { inTextFields: false, inControls: true } as const;
const plainKey = { inTextFields: false, inControls: false } as const;
const noKeys = { keys: [], inTextFields: false, inControls: false } as const;

export const ACTIONS: readonly EditorAction[] = [
  { name: 'undo', keys: [ctrl('KeyZ', { shift: false })], ...withCtrl, run: (c) => c.undo() },
  { name: 'redo', keys: [ctrl('KeyZ', { shift: true }), ctrl('KeyY')], ...withCtrl, run: (c) => c.redo() },
  { name: 'save', keys: [ctrl('KeyS')], ...withCtrl, run: (c) => c.save() },
  { name: 'zoomIn', keys: [ctrl('Equal'), { key: '+', ctrl: true }], ...withCtrl, run: (c) => c.zoom(ZOOM_STEP) },
  { name: 'zoomOut', keys: [ctrl('Minus'), { key: '-', ctrl: true }], ...withCtrl, run: (c) => c.zoom(1 / ZOOM_STEP) },
  { name: 'zoomReset', keys: [ctrl('Digit0')], ...withCtrl, run: (c) => c.zoomReset() },
  { name: 'goToStart', keys: [plain('Home')], ...plainKey, yieldsToScrollers: true, run: (c) => c.seek(0) },
  { name: 'goToEnd', keys: [plain('End')], ...plainKey, yieldsToScrollers: true, run: (c) => c.seek(lastFrameMs(c.totalMs)) },
  { name: 'playPause', keys: [plain('Space')], ...plainKey, run: (c) => (c.playing ? c.pause() : c.play()) },
  { name: 'play', ...noKeys, run: (c) => c.play() },
  { name: 'pause', ...noKeys, run: (c) => c.pause() },
  { name: 'stop', ...noKeys, run: (c) => c.stop() },
  { name: 'stepBack', keys: [plain('ArrowLeft')], ...plainKey, run: (c) => c.stepFrame(-1) },
  { name: 'stepForward', keys: [plain('ArrowRight')], ...plainKey, run: (c) => c.stepFrame(1) },
  { name: 'markIn', keys: [plain('KeyI')], ...plainKey, run: (c) => c.setMarks(c.playheadMs(), c.markOutMs) },
  { name: 'markOut', keys: [plain('KeyO')], ...plainKey, run: (c) => c.setMarks(c.markInMs, c.playheadMs()) },
  { name: 'clearMarks', ...noKeys, run: (c) => c.setMarks(null, null) },
  {
    name: 'liftMarks',
    ...noKeys,
    run: (c) => {
      const { markInMs: a, markOutMs: b } = c;
      if (a == null || b == null || !(b > a)) return false;
      c.edit((p) => ops.liftBetweenMarks(p, a, b));
      c.seek(ops.roundMs(a));
      c.setMarks(null, null);
      c.selectClip(null);
    },
  },
  {
    name: 'split',
    keys: [plain('KeyS')],
    ...plainKey,
    run: (c) => {
      const at = c.playheadMs();
      c.edit((p) => ops.splitAtPlayhead(p, at));
    },
  },
  {
    name: 'deleteSelected',
    keys: [plain('Backspace'), plain('Delete')],
    ...plainKey,
    // Removes what looks selected, on whichever track it is.
    run: (c) => {
      const i = c.selectedClip;
      const f = c.selectedFx;
      if (i != null) {
        c.edit((p) => ops.removeClip(p, i));
        c.selectClip(null);
      } else if (f != null) {
        c.edit((p) => ops.removeFx(p, f));
        c.selectFx(null);
      } else return false;
    },
  },
  {
    // Escape lets go of the selection first, then of the marks.
    name: 'escape',
    keys: [plain('Escape')],
    ...plainKey,
    keepsKey: true,
    run: (c) => {
      if (c.selectedClip != null || c.selectedFx != null) c.clearSelection();
      else if (c.markInMs != null || c.markOutMs != null) c.setMarks(null, null);
      else return false;
    },
  },
];

const BY_NAME = new Map(ACTIONS.map((a) => [a.name, a]));

export function action(name: ActionName): EditorAction {
  const a = BY_NAME.get(name);
  if (!a) throw new Error(`no editor action "${name}"`);
  return a;
}

export interface KeyPress {
  code: string;
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** Where the key was pressed: over a dialog, in a text field or another control, in a scroller. */
export interface KeyFocus {
  modalOpen: boolean;
  field: 'text' | 'control' | 'none';
  scrolls: boolean;
}

function matches(b: KeyBinding, e: KeyPress, withCtrl: boolean): boolean {
  if (b.ctrl !== withCtrl) return false;
  if (b.shift !== undefined && b.shift !== e.shiftKey) return false;
  return b.code !== undefined ? b.code === e.code : b.key === e.key;
}

/** The action a key press asks for where it was pressed, or null when the key is not the editor's. */
export function resolveKey(e: KeyPress, focus: KeyFocus): EditorAction | null {
  if (focus.modalOpen) return null;
  const withCtrl = e.ctrlKey || e.metaKey;
  // Alt with a plain key is the web view's or the window manager's.
  if (!withCtrl && e.altKey) return null;
  const found = ACTIONS.find((a) => a.keys.some((b) => matches(b, e, withCtrl)));
  if (!found) return null;
  if (focus.field === 'text' && !found.inTextFields) return null;
  if (focus.field === 'control' && !found.inControls) return null;
  if (focus.scrolls && found.yieldsToScrollers) return null;
  return found;
}
