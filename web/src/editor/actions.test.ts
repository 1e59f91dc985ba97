import { describe, expect, it, vi } from 'vitest';
import { action, ACTIONS, resolveKey } from './actions';
import type { ActionContext, KeyFocus, KeyPress } from './actions';
import * as ops from './model/ops';
import type { Project } from '../types';
import { ZOOM_STEP } from './transport/clock';

const press = (code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  key: mods.key ?? code,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});
const free: KeyFocus = { modalOpen: false, field: 'none', scrolls: false };
const inText: KeyFocus = { ...free, field: 'text' };
const inControl: KeyFocus = { ...free, field: 'control' };
const overDialog: KeyFocus = { ...free, modalOpen: true };
const inScroller: KeyFocus = { ...free, scrolls: true };

const ctrl = { ctrlKey: true };
describe('resolveKey', () => {
  // [key, where, action or null]
  const cases: [string, KeyPress, KeyFocus, string | null][] = [
    ['Ctrl+Z', press('KeyZ', ctrl), free, 'undo'],
    ['Meta+Z', press('KeyZ', { metaKey: true }), free, 'undo'],
    ['Ctrl+Shift+Z', press('KeyZ', { ...ctrl, shiftKey: true }), free, 'redo'],
    ['Ctrl+Y', press('KeyY', ctrl), free, 'redo'],
    ['Ctrl+Shift+Y', press('KeyY', { ...ctrl, shiftKey: true }), free, 'redo'],
    ['Ctrl+Alt+Z', press('KeyZ', { ...ctrl, altKey: true }), free, 'undo'],
    ['Ctrl+S', press('KeyS', ctrl), free, 'save'],
    ['Ctrl+=', press('Equal', ctrl), free, 'zoomIn'],
    ['Ctrl++ by its character', press('NumpadAdd', { ...ctrl, key: '+' }), free, 'zoomIn'],
    ['Ctrl+-', press('Minus', ctrl), free, 'zoomOut'],
    ['Ctrl+- by its character', press('NumpadSubtract', { ...ctrl, key: '-' }), free, 'zoomOut'],
    ['Ctrl+0', press('Digit0', ctrl), free, 'zoomReset'],
    ['Ctrl+Space is nobody’s', press('Space', ctrl), free, null],
    ['S', press('KeyS', { key: 's' }), free, 'split'],
    ['Shift+S', press('KeyS', { key: 'S', shiftKey: true }), free, 'split'],
    ['Alt+S', press('KeyS', { altKey: true }), free, null],
    ['Space', press('Space', { key: ' ' }), free, 'playPause'],
    ['←', press('ArrowLeft'), free, 'stepBack'],
    ['→', press('ArrowRight'), free, 'stepForward'],
    ['Home', press('Home'), free, 'goToStart'],
    ['End', press('End'), free, 'goToEnd'],
    ['I', press('KeyI'), free, 'markIn'],
    ['O', press('KeyO'), free, 'markOut'],
    ['Delete', press('Delete'), free, 'deleteSelected'],
    ['Backspace', press('Backspace'), free, 'deleteSelected'],
    ['Escape', press('Escape'), free, 'escape'],
    ['X', press('KeyX'), free, null],
    // A text field keeps every key: its own undo, its letters, its caret keys.
    ['Ctrl+Z in a text field', press('KeyZ', ctrl), inText, null],
    ['Ctrl+S in a text field', press('KeyS', ctrl), inText, null],
    ['S in a text field', press('KeyS'), inText, null],
    ['Space in a text field', press('Space'), inText, null],
    ['Home in a text field', press('Home'), inText, null],
    // A slider, box or list has no Ctrl keys of its own, but its plain keys are its own.
    ['Ctrl+Z on a slider', press('KeyZ', ctrl), inControl, 'undo'],
    ['Ctrl+Shift+Z on a list', press('KeyZ', { ...ctrl, shiftKey: true }), inControl, 'redo'],
    ['Ctrl+0 on a slider', press('Digit0', ctrl), inControl, 'zoomReset'],
    ['← on a slider', press('ArrowLeft'), inControl, null],
    ['Delete on a list', press('Delete'), inControl, null],
    ['Escape on a box', press('Escape'), inControl, null],
    // With a dialog open nothing reaches the editor.
    ['Ctrl+Z over a dialog', press('KeyZ', ctrl), overDialog, null],
    ['S over a dialog', press('KeyS'), overDialog, null],
    ['Delete over a dialog', press('Delete'), overDialog, null],
    ['Space over a dialog', press('Space'), overDialog, null],
    // The pool's grid scrolls with Home and End; the rest of the keys stay the editor's there.
    ['Home in a scroller', press('Home'), inScroller, null],
    ['End in a scroller', press('End'), inScroller, null],
    ['Space in a scroller', press('Space'), inScroller, 'playPause'],
  ];
  it.each(cases)('%s', (_name, e, focus, want) => {
    expect(resolveKey(e, focus)?.name ?? null).toBe(want);
  });

  it('no two actions share a key', () => {
    const seen = new Map<string, string>();
    for (const a of ACTIONS)
      for (const k of a.keys) {
        const shifts = k.shift === undefined ? [false, true] : [k.shift];
        for (const sh of shifts) {
          const id = `${k.ctrl}:${sh}:${k.code ?? `key ${k.key}`}`;
          expect(seen.get(id), id).toBeUndefined();
          seen.set(id, a.name);
        }
      }
  });
});

function context(over: Partial<ActionContext> = {}) {
  let project = { timeline: { video_track: [] } } as unknown as Project;
  const c: ActionContext = {
    edit: vi.fn((u) => void (project = u(project))),
    undo: vi.fn(),
    redo: vi.fn(),
    save: vi.fn(),
    playheadMs: () => 1234,
    totalMs: 10_000,
    playing: false,
    play: vi.fn(),
    pause: vi.fn(),
    stop: vi.fn(),
    seek: vi.fn(),
    stepFrame: vi.fn(),
    zoom: vi.fn(),
    zoomReset: vi.fn(),
    selectedClip: null,
    selectClip: vi.fn(),
    selectedFx: null,
    selectFx: vi.fn(),
    clearSelection: vi.fn(),
    markInMs: null,
    markOutMs: null,
    setMarks: vi.fn(),
    ...over,
  };
  return c;
}

describe('the actions', () => {
  it('play/pause toggles by whether it plays; zoom steps both ways; marks take the playhead', () => {
    const stopped = context();
    action('playPause').run(stopped);
    expect(stopped.play).toHaveBeenCalled();
    const going = context({ playing: true });
    action('playPause').run(going);
    expect(going.pause).toHaveBeenCalled();
    const c = context({ markOutMs: 5000 });
    action('zoomIn').run(c);
    action('zoomOut').run(c);
    expect(c.zoom).toHaveBeenNthCalledWith(1, ZOOM_STEP);
    expect(c.zoom).toHaveBeenNthCalledWith(2, 1 / ZOOM_STEP);
    action('markIn').run(c);
    expect(c.setMarks).toHaveBeenLastCalledWith(1234, 5000);
    action('goToStart').run(c);
    expect(c.seek).toHaveBeenLastCalledWith(0);
  });

  it('split cuts at the playhead as the pure operation does', () => {
    const spy = vi.spyOn(ops, 'splitAtPlayhead').mockImplementation((p) => p);
    const c = context();
    action('split').run(c);
    expect(c.edit).toHaveBeenCalledTimes(1);
    expect(spy.mock.calls[0][1]).toBe(1234);
    spy.mockRestore();
  });

  // An action with nothing to do answers false, so its key goes on to the page unused.
  it.each([
    ['deleteSelected', {}],
    ['liftMarks', {}],
    ['liftMarks', { markInMs: 3000, markOutMs: 3000 }],
    ['liftMarks', { markInMs: 4000, markOutMs: 3000 }],
    ['escape', {}],
  ] as const)('%s with nothing to act on does nothing (%j)', (name, over) => {
    const c = context(over);
    expect(action(name).run(c)).toBe(false);
    expect(c.edit).not.toHaveBeenCalled();
    expect(c.setMarks).not.toHaveBeenCalled();
  });

  it('delete removes the selected clip or caption and lets go of it; lift clears the marks and seeks to the in mark', () => {
    const del = context({ selectedClip: 2 });
    const removed = vi.spyOn(ops, 'removeClip').mockImplementation((p) => p);
    expect(action('deleteSelected').run(del)).not.toBe(false);
    expect(removed.mock.calls[0][1]).toBe(2);
    expect(del.selectClip).toHaveBeenCalledWith(null);
    removed.mockRestore();
    // A selected text clip is what looks selected: Delete removes it.
    const caption = context({ selectedFx: 1 });
    const removedFx = vi.spyOn(ops, 'removeFx').mockImplementation((p) => p);
    expect(action('deleteSelected').run(caption)).not.toBe(false);
    expect(removedFx.mock.calls[0][1]).toBe(1);
    expect(caption.selectFx).toHaveBeenCalledWith(null);
    removedFx.mockRestore();

    const lift = context({ markInMs: 1000.4, markOutMs: 2000 });
    const lifted = vi.spyOn(ops, 'liftBetweenMarks').mockImplementation((p) => p);
    action('liftMarks').run(lift);
    expect(lifted.mock.calls[0].slice(1)).toEqual([1000.4, 2000]);
    expect(lift.seek).toHaveBeenCalledWith(ops.roundMs(1000.4));
    expect(lift.setMarks).toHaveBeenCalledWith(null, null);
    lifted.mockRestore();
  });

  it('Escape lets go of the selected clip or caption before the marks, and keeps its key for the page', () => {
    for (const both of [context({ selectedClip: 0, markInMs: 100 }), context({ selectedFx: 0, markInMs: 100 })]) {
      action('escape').run(both);
      expect(both.clearSelection).toHaveBeenCalled();
      expect(both.setMarks).not.toHaveBeenCalled();
    }
    const marks = context({ markOutMs: 100 });
    action('escape').run(marks);
    expect(marks.setMarks).toHaveBeenCalledWith(null, null);
    expect(action('escape').keepsKey).toBe(true);
  });
});
