// Every edit a user can make, as one table. Each row names the action, the keys that ask for it,
// where the focus may be when a key does, and what it does: `perform` takes the editor's state
// (the project, the selection, the marks) and the action's arguments and answers the next state,
// or nothing when it only drives the clock, the zoom, the history or the tabs (through `env`), or
// null when there is nothing for it to do (its key then goes on unused). The editor's `run`
// applies a next state as one step of the history. The keyboard, the Edit menu, the text fields'
// undo keys, the toolbar, the timeline, the pool and the panels all go through here, so a rule is
// changed in one place. The first key of an action is the one shown (stats panel, tooltips); the
// shell's Edit menu shows the same keys for Undo and Redo.

import type { FxClip, MediaPoolItem, MusicClip, Project, VideoClip } from '../types';
import * as ops from './model/ops';
import { lastFrameMs, ZOOM_STEP } from './model/playback';
import { choose, NOTHING, selectionIn } from './model/selection';
import type { Selection } from './model/selection';

export interface Marks {
  inMs: number | null;
  outMs: number | null;
}

export const NO_MARKS: Marks = { inMs: null, outMs: null };

/** What an action changes: the project (one step of the history), the selection and the marks. */
export interface EditorState {
  project: Project;
  /** At most one of its two indices is set: one thing looks selected. */
  selection: Selection;
  marks: Marks;
}

export type Tab = 'inspector' | 'text' | 'music' | 'stats';

/** What an action reads and drives beside the state. */
export interface ActionEnv {
  playheadMs(): number;
  totalMs: number;
  playing: boolean;
  /** The font a new text clip takes. */
  textFace(): string | undefined;
  play(): void;
  pause(): void;
  stop(): void;
  seek(ms: number): void;
  stepFrame(d: -1 | 1): void;
  zoom(factor: number): void;
  zoomReset(): void;
  undo(): void;
  redo(): void;
  save(): void;
  showTab(tab: Tab): void;
}

/** The arguments of each action (`void`: none). `gesture` names a drag, slider or run of typing whose repeats share one step. */
export interface ActionArgs {
  undo: void;
  redo: void;
  save: void;
  zoomIn: void;
  zoomOut: void;
  zoom: { factor: number };
  zoomReset: void;
  playPause: void;
  play: void;
  pause: void;
  stop: void;
  seek: { ms: number };
  stepBack: void;
  stepForward: void;
  goToStart: void;
  goToEnd: void;
  markIn: void;
  markOut: void;
  clearMarks: void;
  liftMarks: void;
  split: void;
  deleteSelected: void;
  escape: void;
  selectClip: { idx: number | null };
  openInspector: { idx: number };
  selectFx: { idx: number | null; showText?: boolean };
  appendClip: { mediaId: string };
  useMedia: { mediaId: string };
  setMusicFromMedia: { mediaId: string };
  setMusicBed: { bedId: string };
  updateClip: { idx: number; patch: Partial<VideoClip>; gesture?: string };
  reorderClip: { from: number; to: number };
  addFx: { kind: string; showText?: boolean };
  updateFx: { idx: number; patch: Partial<FxClip>; gesture?: string };
  removeFx: { idx: number };
  updateMusic: { patch: Partial<MusicClip>; gesture?: string };
  addPoolItems: { items: MediaPoolItem[] };
  replaceProject: { project: Project };
}

export type ActionName = keyof ActionArgs;

/** `run` as the editor hands it down: an action by name with its arguments; whether it did anything. */
export type Run = <N extends ActionName>(name: N, ...args: ActionArgs[N] extends void ? [] : [ActionArgs[N]]) => boolean;

/**
 * A key that asks for an action. `ctrl` is Ctrl or Meta held (or not); `shift` is matched only
 * where it is given. A `letter` is matched by its meaning (the letter the layout types, see
 * `keyLetter`), a `code` by the key's place, a `char` by the character typed.
 */
export interface KeyBinding {
  letter?: string;
  code?: string;
  char?: string;
  ctrl: boolean;
  shift?: boolean;
}

/**
 * Where the focus may be when the action's keys act: `not-in-text` everywhere but a text field
 * (a slider, box or list has no Ctrl keys of its own: Ctrl+Z right after a slider drag undoes
 * the drag); `outside-controls` only outside every control.
 */
export type Where = 'not-in-text' | 'outside-controls';

export interface EditorAction<N extends ActionName = ActionName> {
  name: N;
  keys: readonly KeyBinding[];
  where: Where;
  /** Whether an element that scrolls with the keys (the media pool's grid) keeps them instead. */
  yieldsToScrollers?: boolean;
  /** Whether the key goes on to the page after the action (Escape also closes what it opened). */
  keepsKey?: boolean;
  /** The answer of the rebuild that holds the project: the rebuild lock lets it through. */
  rebuildAnswer?: boolean;
  perform(state: EditorState, args: ActionArgs[N], env: ActionEnv): EditorState | null | void;
}

const ctrl = (letter: string, more: Partial<KeyBinding> = {}): KeyBinding => ({ letter, ctrl: true, ...more });
const plain = (code: string): KeyBinding => ({ code, ctrl: false });
const letter = (l: string): KeyBinding => ({ letter: l, ctrl: false });
const withCtrl = { where: 'not-in-text' } as const;
const plainKey = { where: 'outside-controls' } as const;
const noKeys = { keys: [], where: 'outside-controls' } as const;

/** The selection of `s` in `project`: the same clip where it went, nothing when it has gone. */
function carried(s: EditorState, project: Project): Selection {
  const { clip, fx } = s.selection;
  const chosen = clip != null ? choose(s.project, 'clip', clip) : fx != null ? choose(s.project, 'fx', fx) : null;
  const next = selectionIn(project, chosen);
  return next.clip === clip && next.fx === fx ? s.selection : next;
}

const withProject = (s: EditorState, project: Project): EditorState | null => (project === s.project ? null : { ...s, project, selection: carried(s, project) });
const selected = (s: EditorState, selection: Selection): EditorState =>
  s.selection.clip === selection.clip && s.selection.fx === selection.fx ? s : { ...s, selection };

function removeFx(s: EditorState, idx: number): EditorState | null {
  const project = ops.removeFx(s.project, idx);
  if (project === s.project) return null;
  return { ...s, project, selection: s.selection.fx === idx ? NOTHING : carried(s, project) };
}

function appendClip(s: EditorState, mediaId: string): EditorState | null {
  const project = ops.appendClip(s.project, mediaId);
  if (project === s.project) return null;
  return { ...s, project, selection: { clip: project.timeline.video_track.length - 1, fx: null } };
}

const row = <N extends ActionName>(a: EditorAction<N>): EditorAction<N> => a;

export const ACTIONS = [
  // ---- the history and the file
  row({ name: 'undo', keys: [ctrl('z', { shift: false })], ...withCtrl, perform: (_s, _a, env) => env.undo() }),
  row({ name: 'redo', keys: [ctrl('y'), ctrl('z', { shift: true })], ...withCtrl, perform: (_s, _a, env) => env.redo() }),
  row({ name: 'save', keys: [ctrl('s')], ...withCtrl, perform: (_s, _a, env) => env.save() }),
  // ---- zoom
  row({ name: 'zoomIn', keys: [{ code: 'Equal', ctrl: true }, { char: '+', ctrl: true }], ...withCtrl, perform: (_s, _a, env) => env.zoom(ZOOM_STEP) }),
  row({ name: 'zoomOut', keys: [{ code: 'Minus', ctrl: true }, { char: '-', ctrl: true }], ...withCtrl, perform: (_s, _a, env) => env.zoom(1 / ZOOM_STEP) }),
  row({ name: 'zoom', ...noKeys, perform: (_s, a, env) => env.zoom(a.factor) }),
  row({ name: 'zoomReset', keys: [{ code: 'Digit0', ctrl: true }], ...withCtrl, perform: (_s, _a, env) => env.zoomReset() }),
  // ---- the clock
  row({ name: 'goToStart', keys: [plain('Home')], ...plainKey, yieldsToScrollers: true, perform: (_s, _a, env) => env.seek(0) }),
  row({ name: 'goToEnd', keys: [plain('End')], ...plainKey, yieldsToScrollers: true, perform: (_s, _a, env) => env.seek(lastFrameMs(env.totalMs)) }),
  row({ name: 'playPause', keys: [plain('Space')], ...plainKey, perform: (_s, _a, env) => (env.playing ? env.pause() : env.play()) }),
  row({ name: 'play', ...noKeys, perform: (_s, _a, env) => env.play() }),
  row({ name: 'pause', ...noKeys, perform: (_s, _a, env) => env.pause() }),
  row({ name: 'stop', ...noKeys, perform: (_s, _a, env) => env.stop() }),
  row({ name: 'seek', ...noKeys, perform: (_s, a, env) => env.seek(a.ms) }),
  row({ name: 'stepBack', keys: [plain('ArrowLeft')], ...plainKey, perform: (_s, _a, env) => env.stepFrame(-1) }),
  row({ name: 'stepForward', keys: [plain('ArrowRight')], ...plainKey, perform: (_s, _a, env) => env.stepFrame(1) }),
  // ---- marks
  row({ name: 'markIn', keys: [letter('i')], ...plainKey, perform: (s, _a, env) => ({ ...s, marks: { ...s.marks, inMs: env.playheadMs() } }) }),
  row({ name: 'markOut', keys: [letter('o')], ...plainKey, perform: (s, _a, env) => ({ ...s, marks: { ...s.marks, outMs: env.playheadMs() } }) }),
  row({ name: 'clearMarks', ...noKeys, perform: (s) => (s.marks.inMs == null && s.marks.outMs == null ? null : { ...s, marks: NO_MARKS }) }),
  row({
    name: 'liftMarks',
    ...noKeys,
    perform: (s, _a, env) => {
      const { inMs: a, outMs: b } = s.marks;
      if (a == null || b == null || !(b > a)) return null;
      const project = ops.liftBetweenMarks(s.project, a, b);
      env.seek(ops.roundMs(a));
      // A selected clip the lift cut into or took away is let go; any other stays selected.
      const held = s.selection.clip == null ? null : s.project.timeline.video_track[s.selection.clip];
      const untouched = held == null || project.timeline.video_track.includes(held);
      return { project, marks: NO_MARKS, selection: untouched ? carried(s, project) : NOTHING };
    },
  }),
  // ---- the video track
  row({ name: 'split', keys: [letter('s')], ...plainKey, perform: (s, _a, env) => withProject(s, ops.splitAtPlayhead(s.project, env.playheadMs())) }),
  row({
    name: 'deleteSelected',
    keys: [plain('Delete'), plain('Backspace')],
    ...plainKey,
    // Removes what looks selected, on whichever track it is.
    perform: (s) => {
      const { clip, fx } = s.selection;
      if (clip != null) {
        const project = ops.removeClip(s.project, clip);
        return project === s.project ? null : { ...s, project, selection: NOTHING };
      }
      return fx != null ? removeFx(s, fx) : null;
    },
  }),
  row({
    // Escape lets go of the selection first, then of the marks.
    name: 'escape',
    keys: [plain('Escape')],
    ...plainKey,
    keepsKey: true,
    perform: (s) => {
      if (s.selection.clip != null || s.selection.fx != null) return { ...s, selection: NOTHING };
      if (s.marks.inMs != null || s.marks.outMs != null) return { ...s, marks: NO_MARKS };
      return null;
    },
  }),
  // Letting go (no index) lets go of that track's choice only.
  row({ name: 'selectClip', ...noKeys, perform: (s, a) => selected(s, a.idx == null ? { ...s.selection, clip: null } : { clip: a.idx, fx: null }) }),
  row({
    name: 'openInspector',
    ...noKeys,
    perform: (s, a, env) => {
      env.showTab('inspector');
      return selected(s, { clip: a.idx, fx: null });
    },
  }),
  row({ name: 'appendClip', ...noKeys, perform: (s, a) => appendClip(s, a.mediaId) }),
  // A pool item given to the video track (a double-click, a drop): audio becomes the music.
  row({
    name: 'useMedia',
    ...noKeys,
    perform: (s, a) => {
      const item = ops.findItem(s.project, a.mediaId);
      if (!item) return null;
      return item.kind === 'audio' ? withProject(s, ops.setMusicFromMedia(s.project, a.mediaId)) : appendClip(s, a.mediaId);
    },
  }),
  row({ name: 'updateClip', ...noKeys, perform: (s, a) => withProject(s, ops.updateClip(s.project, a.idx, a.patch)) }),
  row({
    name: 'reorderClip',
    ...noKeys,
    perform: (s, a) => {
      const project = ops.reorderClip(s.project, a.from, a.to);
      return project === s.project ? null : { ...s, project, selection: { clip: a.to, fx: null } };
    },
  }),
  // ---- text
  row({
    name: 'selectFx',
    ...noKeys,
    perform: (s, a, env) => {
      if (a.idx != null && a.showText) env.showTab('text');
      return selected(s, a.idx == null ? { ...s.selection, fx: null } : { clip: null, fx: a.idx });
    },
  }),
  row({
    name: 'addFx',
    ...noKeys,
    perform: (s, a, env) => {
      const project = ops.addFxInFilm(s.project, a.kind, env.playheadMs(), undefined, env.textFace());
      if (a.showText) env.showTab('text');
      return { ...s, project, selection: { clip: null, fx: project.timeline.fx_track.length - 1 } };
    },
  }),
  row({ name: 'updateFx', ...noKeys, perform: (s, a) => withProject(s, ops.updateFxInFilm(s.project, a.idx, a.patch)) }),
  row({ name: 'removeFx', ...noKeys, perform: (s, a) => removeFx(s, a.idx) }),
  // ---- music and the pool
  row({ name: 'setMusicFromMedia', ...noKeys, perform: (s, a) => withProject(s, ops.setMusicFromMedia(s.project, a.mediaId)) }),
  row({ name: 'setMusicBed', ...noKeys, perform: (s, a) => withProject(s, ops.setMusicBed(s.project, a.bedId)) }),
  row({ name: 'updateMusic', ...noKeys, perform: (s, a) => withProject(s, ops.updateMusic(s.project, a.patch)) }),
  row({ name: 'addPoolItems', ...noKeys, perform: (s, a) => withProject(s, ops.appendPoolItems(s.project, a.items)) }),
  // A rebuilt timeline replaces the project whole; nothing stays selected.
  row({ name: 'replaceProject', ...noKeys, rebuildAnswer: true, perform: (s, a) => ({ ...s, project: a.project, selection: NOTHING }) }),
] as const satisfies readonly EditorAction[];

const BY_NAME = new Map<string, EditorAction>(ACTIONS.map((a) => [a.name, a as unknown as EditorAction]));

export function action<N extends ActionName>(name: N): EditorAction<N> {
  const a = BY_NAME.get(name);
  if (!a) throw new Error(`no editor action "${name}"`);
  return a as unknown as EditorAction<N>;
}

/** What `run` does with a state the action answered, given the state it was performed on. */
export interface Outcome {
  /** Whether the action did anything: null (nothing to do) answers false. */
  did: boolean;
  next: EditorState | null;
}

/**
 * Performs an action, keeping what it asks of `env` until it is known to stand: with `refused`
 * true (a rebuild holds the project) a result that changes the project is refused whole, its
 * side effects included.
 */
export function performAction<N extends ActionName>(name: N, args: ActionArgs[N], state: EditorState, env: ActionEnv, refused: () => boolean): Outcome {
  const a = action(name);
  const later: (() => void)[] = [];
  const deferred = new Proxy(env, {
    get(target, key: keyof ActionEnv) {
      const v = target[key];
      if (typeof v !== 'function' || key === 'playheadMs' || key === 'textFace') return v;
      return (...xs: unknown[]) => void later.push(() => (v as (...ys: unknown[]) => void).apply(target, xs));
    },
  });
  const next = a.perform(state, args, deferred);
  if (next === null) return { did: false, next: null };
  if (next && next.project !== state.project && !a.rebuildAnswer && refused()) return { did: false, next: null };
  for (const f of later) f();
  return { did: true, next: next ?? null };
}

const KEY_WORDS: Record<string, string> = {
  ArrowLeft: '←',
  ArrowRight: '→',
  Delete: 'Del',
  Escape: 'Esc',
  Equal: 'Plus',
  Minus: 'Minus',
  '+': 'Plus',
  '-': 'Minus',
};

/** How a key is written for the user: "Ctrl+Shift+Z", "Space", "←". */
export function bindingText(b: KeyBinding): string {
  const k = b.letter?.toUpperCase() ?? b.code ?? b.char ?? '';
  const word = KEY_WORDS[k] ?? (/^Digit./.test(k) ? k.slice(5) : k);
  return `${b.ctrl ? 'Ctrl+' : ''}${b.shift ? 'Shift+' : ''}${word}`;
}

/** The key shown for an action wherever it is named; "" for an action without keys. */
export function shortcutText(name: ActionName): string {
  const first = action(name).keys[0];
  return first ? bindingText(first) : '';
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

/**
 * The letter a key press means: the letter the layout types (so Ctrl+Z is undo on a German
 * keyboard, where Z sits at the place of Y), or, where the layout types no Latin letter
 * (Cyrillic, Greek), the letter of the key's place.
 */
export function keyLetter(e: Pick<KeyPress, 'code' | 'key'>): string | null {
  if (/^[a-z]$/i.test(e.key)) return e.key.toLowerCase();
  const m = /^Key([A-Z])$/.exec(e.code);
  return m ? m[1].toLowerCase() : null;
}

function matches(b: KeyBinding, e: KeyPress, withCtrl: boolean): boolean {
  if (b.ctrl !== withCtrl) return false;
  if (b.shift !== undefined && b.shift !== e.shiftKey) return false;
  if (b.letter !== undefined) return keyLetter(e) === b.letter;
  return b.code !== undefined ? b.code === e.code : b.char === e.key;
}

/** The action a key asks for wherever it is pressed (Alt held: none, it is the layout's or the window manager's). */
export function keyAction(e: KeyPress): EditorAction | null {
  if (e.altKey) return null;
  const withCtrl = e.ctrlKey || e.metaKey;
  return (ACTIONS as readonly EditorAction[]).find((a) => a.keys.some((b) => matches(b, e, withCtrl))) ?? null;
}

/** The action a key press asks for where it was pressed, or null when the key is not the editor's. */
export function resolveKey(e: KeyPress, focus: KeyFocus): EditorAction | null {
  if (focus.modalOpen) return null;
  const found = keyAction(e);
  if (!found) return null;
  if (focus.field === 'text') return null;
  if (focus.field === 'control' && found.where !== 'not-in-text') return null;
  if (focus.scrolls && found.yieldsToScrollers) return null;
  return found;
}

/** Whether a key asks for undo or redo: the one rule of the editor, its text fields and the Edit menu. */
export function historyKey(e: KeyPress): 'undo' | 'redo' | null {
  const name = keyAction(e)?.name;
  return name === 'undo' || name === 'redo' ? name : null;
}

/** A key press that asks for `step`, as the Edit menu hands it to a focused text field. */
export function historyKeyPress(step: 'undo' | 'redo'): KeyboardEventInit {
  const b = action(step).keys[0];
  const l = b.letter ?? 'z';
  return { key: l, code: `Key${l.toUpperCase()}`, ctrlKey: true, shiftKey: b.shift === true, bubbles: true, cancelable: true };
}
