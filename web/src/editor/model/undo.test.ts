import { describe, expect, it } from 'vitest';
import { project } from '../test/fixtures';
import { initialUndoState, undoHistoryReducer, UNDO_LIMIT } from './undo';
import type { UndoAction, UndoState } from './undo';
import type { Project } from '../../types';

const named = (name: string) => (p: Project): Project => ({ ...p, name });
const run = (s: UndoState, ...actions: UndoAction[]) => actions.reduce(undoHistoryReducer, s);
const set = (name: string, at: number, gesture?: string): UndoAction => ({ type: 'set', updater: named(name), at, gesture });

describe('undoHistoryReducer', () => {
  const start = initialUndoState(project({ name: 'open' }));

  it('an updater answering the same object is no step', () => {
    expect(run(start, { type: 'set', updater: (p) => p, at: 1000 })).toBe(start);
  });

  it.each([
    ['repeats of one gesture within 350 ms merge', [set('a', 1000, 'g'), set('b', 1100, 'g'), set('c', 1400, 'g')], 1, 'c'],
    ['the same gesture after 350 ms starts a step', [set('a', 1000, 'g'), set('b', 1350, 'g')], 2, 'b'],
    ['discrete edits never merge', [set('a', 1000), set('b', 1010), set('c', 1020)], 3, 'c'],
    ['another gesture inside the window starts a step', [set('a', 1000, 'trim'), set('b', 1100)], 2, 'b'],
  ])('%s', (_, actions, steps, name) => {
    const s = run(start, ...actions);
    expect(s.past).toHaveLength(steps);
    expect(s.present.name).toBe(name);
  });

  it('keeps at most 60 steps: 61 edits undo back to the first edit', () => {
    let s = start;
    for (let i = 1; i <= 61; i++) s = run(s, set(`e${i}`, i * 1000));
    expect(s.past).toHaveLength(UNDO_LIMIT);
    for (let i = 0; i < 70; i++) s = run(s, { type: 'undo' });
    expect(s.present.name).toBe('e1');
  });

  it('undo and redo walk the steps; a new edit clears redo; undo breaks a merge', () => {
    let s = run(start, set('a', 1000), set('b', 3000));
    s = run(s, { type: 'undo' });
    expect(s.present.name).toBe('a');
    s = run(s, { type: 'redo' });
    expect(s.present.name).toBe('b');
    s = run(s, { type: 'undo' }, set('c', 3100, 'g'), set('d', 3200, 'g'));
    expect(s.future).toEqual([]);
    expect(s.present.name).toBe('d');
    expect(run(s, { type: 'undo' }).present.name).toBe('a');
    expect(run(start, { type: 'undo' })).toBe(start);
    expect(run(start, { type: 'redo' })).toBe(start);
  });
});
