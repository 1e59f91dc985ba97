import { describe, expect, it } from 'vitest';
import type { Project } from '../../types';
import { project } from '../test/fixtures';
import { initialUndoState, typingRun, undoHistoryReducer } from '../model/undo';
import type { UndoAction, UndoState } from '../model/undo';
import { nextRun, RUN_PAUSE_MS, startHistory, step, typed } from './fieldUndo';
import type { Run } from './fieldUndo';

// Keystrokes as the texts they leave and when; the texts that end each run.
function runs(start: string, keys: [string, number][]): string[] {
  let n = 0;
  let run: Run | null = null;
  let h = startHistory(start);
  let text = start;
  for (const [next, at] of keys) {
    const prev: Run | null = run;
    run = nextRun(prev, text, next, at, () => ++n);
    h = typed(h, next, prev !== null && run.n === prev.n);
    text = next;
  }
  return h.texts;
}

const typing = (start: string, text: string, from = 0, gap = 100): [string, number][] =>
  [...text].map((_, i) => [start + text.slice(0, i + 1), from + i * gap]);

describe('a field keeps its typing in runs', () => {
  it.each<[string, string, [string, number][], string[]]>([
    ['a word and the space after it are one run', '', typing('', 'two words'), ['', 'two ', 'two words']],
    ['spaces after a word stay in its run', '', typing('', 'a  b'), ['', 'a  ', 'a  b']],
    ['a pause ends a run', '', [...typing('', 'ab'), ['abc', 100 + RUN_PAUSE_MS]], ['', 'ab', 'abc']],
    ['deleting after typing is a run of its own', '', [...typing('', 'abc'), ['ab', 300], ['a', 400]], ['', 'abc', 'a']],
    ['typing over a selection starts a run and goes on in it', 'Caption', [['H', 0], ['Hi', 100]], ['Caption', 'Hi']],
    ['slow typing within the pause is one run', '', typing('', 'abc', 0, RUN_PAUSE_MS - 1), ['', 'abc']],
  ])('%s', (_, start, keys, want) => expect(runs(start, keys)).toEqual(want));

  it('an undo steps back a whole run; typing after it drops what was undone', () => {
    let h = startHistory('');
    h = typed(typed(h, 'two '), 'two words');
    h = step(h, -1);
    expect(h.texts[h.at]).toBe('two ');
    expect(typed(h, 'two more').texts).toEqual(['', 'two ', 'two more']);
  });
});

describe('a field that edits the project steps the project history over its own runs', () => {
  const text = (t: string) => (p: Project): Project => ({ ...p, name: t });
  const set = (t: string, at: number, gesture: string | null): UndoAction => ({ type: 'set', updater: text(t), at, gesture });
  const run = (s: UndoState, ...a: UndoAction[]) => a.reduce(undoHistoryReducer, s);
  const field = 'fx-text-0';
  // A font pick, then a run typed slowly ("two "), then the next run ("words").
  const typedTwo = () =>
    run(
      initialUndoState(project({ name: 'Caption' })),
      set('Font', 1000, null),
      set('t', 5000, typingRun(field, 1)),
      set('two ', 9000, typingRun(field, 1)),
      set('two w', 9100, typingRun(field, 2)),
      set('two words', 9200, typingRun(field, 2)),
    );

  it('each run is one step however slowly it was typed', () => {
    expect(typedTwo().past.map((p) => p.name)).toEqual(['Caption', 'Font', 'two ']);
  });

  it('the field undoes its runs and stops at a step that is not its own', () => {
    let s = run(typedTwo(), { type: 'undo', field });
    expect(s.present.name).toBe('two ');
    s = run(s, { type: 'undo', field });
    expect(s.present.name).toBe('Font');
    expect(run(s, { type: 'undo', field })).toBe(s);
    expect(run(s, { type: 'undo', field: 'fx-text-1' })).toBe(s);
    // The field's redo brings its runs back; another field's does not.
    expect(run(s, { type: 'redo', field: 'fx-subtitle-0' })).toBe(s);
    expect(run(s, { type: 'redo', field }, { type: 'redo', field }).present.name).toBe('two words');
  });

  it('what the field undid never comes back from the editor\'s undo', () => {
    const s = run(typedTwo(), { type: 'undo', field }, { type: 'undo' });
    expect(s.present.name).toBe('Font');
    expect(run(s, { type: 'undo' }).present.name).toBe('Caption');
    expect(s.future.map((p) => p.name)).toEqual(['two ', 'two words']);
  });
});
