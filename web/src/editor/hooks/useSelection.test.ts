import { describe, expect, it } from 'vitest';
import type { FxClip, Project } from '../../types';
import * as ops from '../model/ops';
import { initialUndoState, undoHistoryReducer } from '../model/undo';
import { clip, item, project } from '../test/fixtures';
import { choose, selectionIn } from './useSelection';

const pool = ['a', 'b', 'c', 'd'].map((id) => item(id, 'video', 3000));
const fx = (start_ms: number, text: string): FxClip => ({ kind: 'caption', start_ms, duration_ms: 3000, payload: { text } });
// Clips a, b, c, d of 3 s each, end to end; captions x at 0 s and y at 5 s.
const start = () =>
  project({ media_pool: pool }, { video_track: ['a', 'b', 'c', 'd'].map((id) => clip(id, 0, 3000)), fx_track: [fx(0, 'x'), fx(5000, 'y')] });

type Edit = (p: Project) => Project;
const named = (p: Project, s: { clip: number | null; fx: number | null }) => ({
  clip: s.clip == null ? null : p.timeline.video_track[s.clip].media_id,
  fx: s.fx == null ? null : p.timeline.fx_track[s.fx].payload?.text,
});

describe('the selection after each operation is the clip the user chose', () => {
  it.each<[string, 'clip' | 'fx', number, Edit, string | null]>([
    ['a split before the chosen clip', 'clip', 2, (p) => ops.splitAtPlayhead(p, 1000), 'c'],
    ['a split of the chosen clip keeps its first part', 'clip', 1, (p) => ops.splitAtPlayhead(p, 4000), 'b'],
    ['a split after it', 'clip', 0, (p) => ops.splitAtPlayhead(p, 7000), 'a'],
    ['a delete before it', 'clip', 2, (p) => ops.removeClip(p, 0), 'c'],
    ['a delete of it', 'clip', 2, (p) => ops.removeClip(p, 2), null],
    ['a reorder of another clip over it', 'clip', 1, (p) => ops.reorderClip(p, 0, 3), 'b'],
    ['a reorder of it', 'clip', 0, (p) => ops.reorderClip(p, 0, 2), 'a'],
    ['a lift of its head', 'clip', 1, (p) => ops.liftBetweenMarks(p, 2000, 4000), 'b'],
    ['a text clip removed before the chosen one', 'fx', 1, (p) => ops.removeFx(p, 0), 'y'],
    ['the chosen text clip slid', 'fx', 0, (p) => ops.updateFx(p, 0, { start_ms: 9000 }), 'x'],
  ])('%s', (_, track, i, edit, want) => {
    const before = start();
    const chosen = choose(before, track, i);
    const after = edit(before);
    const s = selectionIn(after, chosen);
    expect(named(after, s)[track]).toBe(want);
    // Never both tracks at once.
    expect(s.clip === null || s.fx === null).toBe(true);
  });

  it.each<[string, Edit, 'undo' | 'redo' | 'both', string | null]>([
    // The chosen clip is c (index 2) in the edited project; the history steps.
    ['undo of a split before it', (p) => ops.splitAtPlayhead(p, 1000), 'undo', 'c'],
    ['undo then redo of a split before it', (p) => ops.splitAtPlayhead(p, 1000), 'both', 'c'],
    ['undo of a reorder that put another clip before it', (p) => ops.reorderClip(p, 3, 0), 'undo', 'c'],
  ])('%s', (_, edit, how, want) => {
    let s = undoHistoryReducer(initialUndoState(start()), { type: 'set', updater: edit, at: 1000 });
    const at = s.present.timeline.video_track.findIndex((c) => c.media_id === 'c');
    const chosen = choose(s.present, 'clip', at);
    s = undoHistoryReducer(s, { type: 'undo' });
    if (how === 'both') s = undoHistoryReducer(s, { type: 'redo' });
    expect(named(s.present, selectionIn(s.present, chosen)).clip).toBe(want);
  });

  it('a clip appended by the undone step leaves nothing selected; no index chooses nothing', () => {
    const s = undoHistoryReducer(initialUndoState(start()), { type: 'set', updater: (p) => ops.appendClip(p, 'a'), at: 1000 });
    const chosen = choose(s.present, 'clip', 4);
    expect(selectionIn(undoHistoryReducer(s, { type: 'undo' }).present, chosen)).toEqual({ clip: null, fx: null });
    expect(choose(start(), 'fx', null)).toBeNull();
    expect(choose(start(), 'clip', 9)).toBeNull();
  });
});
