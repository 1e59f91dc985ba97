import { describe, expect, it } from 'vitest';
import type { FxClip, Project } from '../../types';
import { clip, item, project } from '../test/fixtures';
import { findIdentity, identityOf } from './identity';
import * as ops from './ops';
import { initialUndoState, undoHistoryReducer } from './undo';
import type { UndoState } from './undo';

const pool = [item('a', 'video', 3000), item('b', 'video', 3000), item('c', 'video', 3000)];
const fx = (start_ms: number): FxClip => ({ kind: 'caption', start_ms, duration_ms: 3000, payload: { text: 'Hi' } });
const start = () => project({ media_pool: pool }, { video_track: [clip('a', 0, 3000), clip('b', 0, 3000), clip('c', 0, 3000)], fx_track: [fx(0), fx(5000)] });

let at = 0;
const edit = (s: UndoState, f: (p: Project) => Project) => undoHistoryReducer(s, { type: 'set', updater: f, at: (at += 1000) });
const step = (s: UndoState, type: 'undo' | 'redo') => undoHistoryReducer(s, { type });

// Where the selection goes when the history steps: found by identity in the new present.
function across(s: UndoState, type: 'undo' | 'redo', track: 'video_track' | 'fx_track', selected: number): [UndoState, number | null] {
  const id = identityOf(s.present.timeline[track][selected]);
  const next = step(s, type);
  return [next, findIdentity(next.present.timeline[track], id)];
}

describe('the selection across undo and redo', () => {
  it.each([
    // [edit, the clip selected after it, where it is after the undo, and after the redo]
    ['a trim of the selected clip', (p: Project) => ops.updateClip(p, 1, { out_ms: 2000 }), 1, 1, 1],
    ['a split before it: its index moves', (p: Project) => ops.splitAtPlayhead(p, 1000), 3, 2, 3],
    ['a split of it: the first part is it', (p: Project) => ops.splitAtPlayhead(p, 4000), 1, 1, 1],
    ['a split of it: the second part is new', (p: Project) => ops.splitAtPlayhead(p, 4000), 2, null, 2],
    ['a reorder', (p: Project) => ops.reorderClip(p, 0, 2), 2, 0, 2],
    ['an appended clip', (p: Project) => ops.appendClip(p, 'a'), 3, null, 3],
    ['a lift of its start: its tail is it', (p: Project) => ops.liftBetweenMarks(p, 2000, 4000), 1, 1, 1],
  ])('%s', (_, change, selected, afterUndo, afterRedo) => {
    const edited = edit(initialUndoState(start()), change);
    const [undone, u] = across(edited, 'undo', 'video_track', selected);
    expect(u).toBe(afterUndo);
    if (u === null) return;
    const [, r] = across(undone, 'redo', 'video_track', u);
    expect(r).toBe(afterRedo);
  });

  it('a clip selected after another one was removed is found again by the undo; so is a text clip across a slide and a removal', () => {
    const removed = edit(initialUndoState(start()), (p) => ops.removeClip(p, 0));
    expect(across(removed, 'undo', 'video_track', 0)[1]).toBe(1);
    const slid = edit(edit(initialUndoState(start()), (p) => ops.updateFx(p, 1, { start_ms: 7000 })), (p) => ops.removeFx(p, 0));
    // Text clip 1 became 0 after the removal; undoing the removal finds it at 1 again, undoing the slide too.
    const [once, i] = across(slid, 'undo', 'fx_track', 0);
    expect(i).toBe(1);
    expect(across(once, 'undo', 'fx_track', 1)[1]).toBe(1);
    expect(across(once, 'undo', 'fx_track', 0)[1]).toBe(0);
  });
});
