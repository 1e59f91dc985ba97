import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { ACTIONS, historyKey, historyKeyPress, NO_MARKS, performAction, resolveKey, shortcutText } from './actions';
import type { ActionArgs, ActionEnv, ActionName, EditorState, KeyFocus, KeyPress } from './actions';
import { NOTHING } from './model/selection';
import type { Project } from '../types';
import { ZOOM_STEP } from './model/playback';
import { clip, item, project } from './test/fixtures';

// The key's character defaults to the letter of its place (a US layout).
const press = (code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  key: mods.key ?? (/^Key[A-Z]$/.test(code) ? code.slice(3).toLowerCase() : code),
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
    // Alt with Ctrl is AltGr on some layouts: a character, never a shortcut.
    ['Ctrl+Alt+Z', press('KeyZ', { ...ctrl, altKey: true }), free, null],
    // Letters go by what the layout types: on a German layout Z sits where Y is on a US one.
    ['German Ctrl+Z', press('KeyY', { ...ctrl, key: 'z' }), free, 'undo'],
    ['German Ctrl+Y', press('KeyZ', { ...ctrl, key: 'y' }), free, 'redo'],
    ['German Ctrl+Shift+Z', press('KeyY', { ...ctrl, shiftKey: true, key: 'Z' }), free, 'redo'],
    ['French Ctrl+Z', press('KeyW', { ...ctrl, key: 'z' }), free, 'undo'],
    ['French Ctrl+W is nobody’s', press('KeyZ', { ...ctrl, key: 'w' }), free, null],
    // A layout that types no Latin letter goes by the key's place.
    ['Russian Ctrl+Z', press('KeyZ', { ...ctrl, key: 'я' }), free, 'undo'],
    ['Russian S', press('KeyS', { key: 'ы' }), free, 'split'],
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

  // Text fields and the Edit menu read the same rule: what undoes on the timeline undoes in a field.
  it.each(cases.filter(([, , focus]) => focus === free))('the field rule agrees: %s', (_name, e, _focus, want) => {
    expect(historyKey(e)).toBe(want === 'undo' || want === 'redo' ? want : null);
  });

  it('the Edit menu hands a field the key that asks for its step', () => {
    for (const step of ['undo', 'redo'] as const) expect(historyKey(historyKeyPress(step) as KeyPress)).toBe(step);
  });

  it('no two actions share a key', () => {
    const seen = new Map<string, string>();
    for (const a of ACTIONS)
      for (const k of a.keys) {
        const shifts = k.shift === undefined ? [false, true] : [k.shift];
        for (const sh of shifts) {
          const id = `${k.ctrl}:${sh}:${k.letter ?? k.code ?? `char ${k.char}`}`;
          expect(seen.get(id), id).toBeUndefined();
          seen.set(id, a.name);
        }
      }
  });
});


// A recording stand-in for what the actions drive beside the state.
function env(over: Partial<ActionEnv> = {}) {
  const calls: string[] = [];
  const rec = (name: string) => (...xs: unknown[]) => void calls.push(xs.length ? `${name}(${xs.map((x) => JSON.stringify(x)).join(', ')})` : name);
  const e: ActionEnv = {
    playheadMs: () => 1234,
    totalMs: 9000,
    playing: false,
    textFace: () => 'inter',
    play: rec('play'),
    pause: rec('pause'),
    stop: rec('stop'),
    seek: rec('seek'),
    stepFrame: rec('stepFrame'),
    zoom: rec('zoom'),
    zoomReset: rec('zoomReset'),
    undo: rec('undo'),
    redo: rec('redo'),
    save: rec('save'),
    showTab: rec('showTab'),
    ...over,
  };
  return { e, calls };
}

// Three 3 s clips a, b, c end to end (a 9 s film) and one caption at 1 s; an audio item d.
const film = (): Project =>
  project(
    { media_pool: [item('a', 'video', 5000), item('b', 'video'), item('c', 'photo', 2500), item('d', 'audio', 60_000)] },
    { video_track: [clip('a', 0, 3000), clip('b', 0, 3000), clip('c', 0, 3000)], fx_track: [{ kind: 'caption', start_ms: 1000, duration_ms: 3000, payload: { text: 'Hi' } }], music_track: [{ bed_id: 'bed1', start_ms: 0, volume_db: -3 }] },
  );
const addFx2 = (): Project => {
  const p = film();
  p.timeline.fx_track.push({ kind: 'caption', start_ms: 5000, duration_ms: 3000 });
  return p;
};
const state = (over: Partial<EditorState> = {}): EditorState => ({ project: film(), selection: NOTHING, marks: NO_MARKS, ...over });

// What a row's result shows: the tracks by media id / caption start, the selection, the marks.
function shown(s: EditorState) {
  const t = s.project.timeline;
  return {
    video: t.video_track.map((c) => `${c.media_id}:${c.in_ms}-${c.out_ms}${c.transition_in === 'crossfade' ? '/x' : ''}`).join(' '),
    fx: t.fx_track.map((f) => `${f.kind}@${f.start_ms}+${f.duration_ms}`).join(' '),
    music: t.music_track.map((m) => m.bed_id ?? m.media_id).join(' '),
    pool: s.project.media_pool.length,
    selection: s.selection,
    marks: s.marks,
  };
}

type Row = [string, ActionName, unknown, Partial<EditorState>, Partial<ActionEnv>, Partial<ReturnType<typeof shown>> | null, string[]];

// Each action as a row: [case, action, arguments, state before, reading of the clock, what changes
// in the state (null: nothing to do), what it asks of the clock, zoom, history and tabs].
const SEL = (clip: number | null, fx: number | null = null) => ({ clip, fx });
const rows: Row[] = [
  ['undo', 'undo', undefined, {}, {}, {}, ['undo']],
  ['redo', 'redo', undefined, {}, {}, {}, ['redo']],
  ['save', 'save', undefined, {}, {}, {}, ['save']],
  ['zoom in', 'zoomIn', undefined, {}, {}, {}, [`zoom(${ZOOM_STEP})`]],
  ['zoom out', 'zoomOut', undefined, {}, {}, {}, [`zoom(${1 / ZOOM_STEP})`]],
  ['wheel zoom', 'zoom', { factor: 0.5 }, {}, {}, {}, ['zoom(0.5)']],
  ['zoom reset', 'zoomReset', undefined, {}, {}, {}, ['zoomReset']],
  ['play/pause while stopped plays', 'playPause', undefined, {}, {}, {}, ['play']],
  ['play/pause while playing pauses', 'playPause', undefined, {}, { playing: true }, {}, ['pause']],
  ['play', 'play', undefined, {}, {}, {}, ['play']],
  ['pause', 'pause', undefined, {}, {}, {}, ['pause']],
  ['stop', 'stop', undefined, {}, {}, {}, ['stop']],
  ['seek', 'seek', { ms: 2500 }, {}, {}, {}, ['seek(2500)']],
  ['step back goes through the clock', 'stepBack', undefined, {}, {}, {}, ['stepFrame(-1)']],
  ['step forward', 'stepForward', undefined, {}, {}, {}, ['stepFrame(1)']],
  ['go to start', 'goToStart', undefined, {}, {}, {}, ['seek(0)']],
  ['go to end: the last frame', 'goToEnd', undefined, {}, {}, {}, ['seek(8967)']],
  ['mark in at the playhead, not rounded', 'markIn', undefined, { marks: { inMs: null, outMs: 5000 } }, { playheadMs: () => 1234.5 }, { marks: { inMs: 1234.5, outMs: 5000 } }, []],
  ['mark out', 'markOut', undefined, {}, {}, { marks: { inMs: null, outMs: 1234 } }, []],
  ['clear marks', 'clearMarks', undefined, { marks: { inMs: 1, outMs: 2 } }, {}, { marks: NO_MARKS }, []],
  ['clear marks without marks', 'clearMarks', undefined, {}, {}, null, []],
  ['lift between marks: seeks to the rounded in mark, clears the marks', 'liftMarks', undefined, { marks: { inMs: 1999.6, outMs: 4000 } }, {}, { video: 'a:0-2000 b:1000-3000 c:0-3000', marks: NO_MARKS }, ['seek(2000)']],
  ['lift lets go of a clip it cut into', 'liftMarks', undefined, { marks: { inMs: 2000, outMs: 4000 }, selection: SEL(1) }, {}, { video: 'a:0-2000 b:1000-3000 c:0-3000', marks: NO_MARKS, selection: NOTHING }, ['seek(2000)']],
  ['lift leaves a clip it did not touch selected', 'liftMarks', undefined, { marks: { inMs: 500, outMs: 1000 }, selection: SEL(2) }, {}, { video: 'a:0-500 a:1000-3000 b:0-3000 c:0-3000', marks: NO_MARKS, selection: SEL(3) }, ['seek(500)']],
  ['lift leaves a selected caption alone', 'liftMarks', undefined, { marks: { inMs: 0, outMs: 1000 }, selection: SEL(null, 0) }, {}, { video: 'a:1000-3000 b:0-3000 c:0-3000', marks: NO_MARKS, selection: SEL(null, 0) }, ['seek(0)']],
  ['lift without marks', 'liftMarks', undefined, {}, {}, null, []],
  ['lift with out before in', 'liftMarks', undefined, { marks: { inMs: 4000, outMs: 3000 } }, {}, null, []],
  ['lift with out at in', 'liftMarks', undefined, { marks: { inMs: 3000, outMs: 3000 } }, {}, null, []],
  ['split at the playhead', 'split', undefined, {}, {}, { video: 'a:0-1234 a:1234-3000 b:0-3000 c:0-3000' }, []],
  ['a split before the selected clip keeps it selected where it went', 'split', undefined, { selection: SEL(2) }, {}, { video: 'a:0-1234 a:1234-3000 b:0-3000 c:0-3000', selection: SEL(3) }, []],
  ['split on a clip boundary does nothing', 'split', undefined, {}, { playheadMs: () => 3000 }, null, []],
  ['delete removes the selected clip and lets go of it', 'deleteSelected', undefined, { selection: SEL(1) }, {}, { video: 'a:0-3000 c:0-3000', selection: NOTHING }, []],
  ['delete removes the selected caption', 'deleteSelected', undefined, { selection: SEL(null, 0) }, {}, { fx: '', selection: NOTHING }, []],
  ['delete with nothing selected', 'deleteSelected', undefined, {}, {}, null, []],
  ['escape lets go of the selection before the marks', 'escape', undefined, { selection: SEL(0), marks: { inMs: 100, outMs: null } }, {}, { selection: NOTHING, marks: { inMs: 100, outMs: null } }, []],
  ['escape then clears the marks', 'escape', undefined, { marks: { inMs: 100, outMs: null } }, {}, { marks: NO_MARKS }, []],
  ['escape with nothing to let go of', 'escape', undefined, {}, {}, null, []],
  ['select a clip lets go of a caption', 'selectClip', { idx: 2 }, { selection: SEL(null, 0) }, {}, { selection: SEL(2) }, []],
  ['select no clip keeps a caption', 'selectClip', { idx: null }, { selection: SEL(null, 0) }, {}, { selection: SEL(null, 0) }, []],
  ['open the inspector on a clip', 'openInspector', { idx: 1 }, {}, {}, { selection: SEL(1) }, ['showTab("inspector")']],
  ['select a caption from the timeline shows the text tab', 'selectFx', { idx: 0, showText: true }, { selection: SEL(1) }, {}, { selection: SEL(null, 0) }, ['showTab("text")']],
  ['select a caption from the text panel keeps the tab', 'selectFx', { idx: 0 }, {}, {}, { selection: SEL(null, 0) }, []],
  ['let go of a caption', 'selectFx', { idx: null, showText: true }, { selection: SEL(null, 0) }, {}, { selection: NOTHING }, []],
  ['append a clip selects it and joins with the default transition', 'appendClip', { mediaId: 'b' }, {}, {}, { video: 'a:0-3000 b:0-3000 c:0-3000 b:0-3000/x', selection: SEL(3) }, []],
  ['append an unknown item', 'appendClip', { mediaId: 'zz' }, {}, {}, null, []],
  ['a video item given to the track is appended', 'useMedia', { mediaId: 'a' }, {}, {}, { video: 'a:0-3000 b:0-3000 c:0-3000 a:0-5000/x', selection: SEL(3) }, []],
  ['an audio item given to the track becomes the music', 'useMedia', { mediaId: 'd' }, {}, {}, { music: 'd', video: 'a:0-3000 b:0-3000 c:0-3000' }, []],
  ['music from an audio item', 'setMusicFromMedia', { mediaId: 'd' }, {}, {}, { music: 'd' }, []],
  ['music from a video item does nothing', 'setMusicFromMedia', { mediaId: 'a' }, {}, {}, null, []],
  ['a music bed', 'setMusicBed', { bedId: 'bed2' }, {}, {}, { music: 'bed2' }, []],
  // Every step of the history changes the project: choosing what is already there adds none.
  ['the bed already playing adds no step', 'setMusicBed', { bedId: 'bed1' }, {}, {}, null, []],
  ['the transition a clip already has adds no step', 'updateClip', { idx: 1, patch: { transition_in: 'hard_cut' } }, {}, {}, null, []],
  ['a music level it already has adds no step', 'updateMusic', { patch: { volume_db: -3 } }, {}, {}, null, []],
  ['a caption start it already has adds no step', 'updateFx', { idx: 0, patch: { start_ms: 1000 } }, {}, {}, null, []],
  ['update a clip', 'updateClip', { idx: 0, patch: { out_ms: 2000.5 } }, {}, {}, { video: 'a:0-2001 b:0-3000 c:0-3000' }, []],
  ['reorder selects where the clip went', 'reorderClip', { from: 0, to: 2 }, {}, {}, { video: 'b:0-3000 c:0-3000 a:0-3000', selection: SEL(2) }, []],
  ['reorder onto itself', 'reorderClip', { from: 1, to: 1 }, {}, {}, null, []],
  ['add a caption at the playhead selects it', 'addFx', { kind: 'caption' }, {}, {}, { fx: 'caption@1000+3000 caption@1234+3000', selection: SEL(null, 1) }, []],
  ['add a title from the timeline shows the text tab', 'addFx', { kind: 'title', showText: true }, {}, {}, { fx: 'caption@1000+3000 title@1234+4000', selection: SEL(null, 1) }, ['showTab("text")']],
  ['update a caption: kept in the film', 'updateFx', { idx: 0, patch: { start_ms: 8000 } }, {}, {}, { fx: 'caption@8000+1000' }, []],
  ['remove a caption lets go of it', 'removeFx', { idx: 0 }, { selection: SEL(null, 0) }, {}, { fx: '', selection: NOTHING }, []],
  ['remove a caption before the selected one keeps that one selected', 'removeFx', { idx: 0 }, { project: addFx2(), selection: SEL(null, 1) }, {}, { fx: 'caption@5000+3000', selection: SEL(null, 0) }, []],
  ['remove another caption keeps a clip selected', 'removeFx', { idx: 0 }, { selection: SEL(1) }, {}, { fx: '', selection: SEL(1) }, []],
  ['update the music', 'updateMusic', { patch: { fade_in_ms: 500 } }, {}, {}, { music: 'bed1' }, []],
  ['add imported items', 'addPoolItems', { items: [item('e', 'video')] }, {}, {}, { pool: 5 }, []],
  ['add no items', 'addPoolItems', { items: [] }, {}, {}, null, []],
  ['a rebuilt project replaces it whole and nothing stays selected', 'replaceProject', { project: project() }, { selection: SEL(1) }, {}, { video: '', fx: '', music: '', pool: 0, selection: NOTHING }, []],
];

describe('each action', () => {
  it('has a row', () => {
    expect(new Set(rows.map((r) => r[1]))).toEqual(new Set(ACTIONS.map((a) => a.name)));
  });

  it.each(rows)('%s', (_case, name, args, before, clock, want, asked) => {
    const s = state(before);
    const { e, calls } = env(clock);
    const out = performAction(name, args as ActionArgs[typeof name], s, e, () => false);
    expect(calls).toEqual(asked);
    if (want === null) {
      expect(out).toEqual({ did: false, next: null });
      return;
    }
    expect(out.did).toBe(true);
    const next = out.next ?? s;
    expect(shown(next)).toEqual({ ...shown(s), ...want });
    // The state it was given is never changed: the history keeps it.
    expect(shown(s)).toEqual(shown(state(before)));
    if (next.project !== s.project && name !== 'replaceProject') expect(next.project.updated_at).not.toBe(s.project.updated_at);
  });

  it('a rebuild in flight refuses an edit whole, what it asks of the clock included, and lets its own answer through', () => {
    const { e, calls } = env();
    const s = state({ marks: { inMs: 0, outMs: 1000 }, selection: SEL(0) });
    expect(performAction('liftMarks', undefined, s, e, () => true)).toEqual({ did: false, next: null });
    expect(calls).toEqual([]);
    // What changes no project passes: the selection, the clock.
    expect(performAction('selectClip', { idx: 2 }, s, e, () => true).next?.selection).toEqual(SEL(2));
    expect(performAction('replaceProject', { project: project() }, s, e, () => true).did).toBe(true);
  });
});

describe('shown shortcuts', () => {
  it('each action shows its first key, and that key asks for the action', () => {
    for (const a of ACTIONS) {
      const b = a.keys[0];
      if (!b) continue;
      const code = b.letter ? `Key${b.letter.toUpperCase()}` : (b.code ?? 'Unidentified');
      const e = press(code, { key: b.letter ?? b.char ?? b.code, ctrlKey: b.ctrl, shiftKey: b.shift ?? false });
      expect(resolveKey(e, free)?.name, shortcutText(a.name)).toBe(a.name);
    }
    expect(['undo', 'redo', 'zoomIn', 'zoomReset', 'stepBack', 'deleteSelected', 'escape', 'playPause'].map((n) => shortcutText(n as never))).toEqual(
      ['Ctrl+Z', 'Ctrl+Y', 'Ctrl+Plus', 'Ctrl+0', '←', 'Del', 'Esc', 'Space'],
    );
  });

  it("the shell's Edit menu shows the keys the page shows for Undo and Redo", () => {
    // The menu is built natively; its shortcut texts are read from its source.
    const menu = readFileSync(resolve(process.cwd(), '../src/shell/menu.cpp'), 'utf8');
    const shown = (id: string) => {
      const m = new RegExp(`routed\\("${id}", item\\("\\w+", true, GDK_KEY_(\\w+), (\\w+)\\)\\)`).exec(menu);
      if (!m) throw new Error(`no ${id} item in the menu`);
      return `${m[2] === 'ctrl' ? 'Ctrl+' : `${m[2]}+`}${m[1].toUpperCase()}`;
    };
    expect(shown('undo')).toBe(shortcutText('undo'));
    expect(shown('redo')).toBe(shortcutText('redo'));
  });
});
