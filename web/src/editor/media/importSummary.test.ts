import { afterEach, describe, expect, it } from 'vitest';
import { setHostPort } from '../../host';
import { FakeHost } from '../../test/fakeHost';
import type { MediaImportOutcome, MediaPoolItem } from '../../types';
import { collectImportNames, importSummary, nameInError } from './importSummary';

const ok = (id: string): MediaImportOutcome => ({ Ok: { id } as MediaPoolItem });
const err = (text: string): MediaImportOutcome => ({ Err: text });

afterEach(() => setHostPort(null));

describe('importSummary', () => {
  it.each<[string, MediaImportOutcome[], (string | undefined)[], string, boolean]>([
    ['all in', [ok('a'), ok('b'), ok('c')], [], '✓ 3 files imported', false],
    ['one in', [ok('a')], [], '✓ 1 file imported', false],
    [
      'skipped by their names, from the events first',
      [ok('a'), err("broken.jpg can't be read: no picture in it"), ok('b'), err('The file is empty')],
      [undefined, undefined, undefined, 'junk.mp4'],
      '✓ 2 files imported · 2 skipped: broken.jpg, junk.mp4',
      false,
    ],
    ['a name from the text of an unsupported file', [ok('a'), err('unsupported file: /in/notes.txt')], [], '✓ 1 file imported · 1 skipped: notes.txt', false],
    ['a failure that names no file is counted', [ok('a'), err('io: No space left on device (os error 28)')], [], '✓ 1 file imported · 1 skipped', false],
    ['nothing in', [err('The file is empty')], ['empty.mp4'], 'No files imported · 1 skipped: empty.mp4', true],
    ['the import refused as a whole', [err('Save the project first so imported media has a stable location.')], [], 'No files imported: Save the project first so imported media has a stable location.', true],
    ['an empty answer', [], [], 'No files imported', true],
    [
      'a long list is cut',
      [ok('a'), ...['1', '2', '3', '4', '5', '6', '7'].map((n) => err(`p${n}.jpg can't be read: no picture in it`))],
      [],
      '✓ 1 file imported · 7 skipped: p1.jpg, p2.jpg, p3.jpg, p4.jpg, p5.jpg and 2 more',
      false,
    ],
  ])('%s', (_, answer, names, text, danger) => {
    expect(importSummary(answer, names)).toEqual({ text, danger });
  });

  it('finds names in the texts that carry one', () => {
    expect(nameInError("IMG 1: a.jpg can't be read: no picture in it")).toBe('IMG 1: a.jpg');
    expect(nameInError('unsupported file: C:\\in\\x.txt')).toBe('x.txt');
    expect(nameInError('The file is empty')).toBeNull();
  });
});

describe('collectImportNames', () => {
  it('keeps the file names of the events by their place in an answer of that length', () => {
    const host = new FakeHost();
    setHostPort(host);
    const named = collectImportNames();
    host.emit('media-import-progress', { current: 1, total: 3, filename: 'a.jpg' });
    host.emit('media-import-progress', { current: 1, total: 2, filename: 'other import.mp4' });
    host.emit('media-import-progress', { current: 3, total: 3, filename: 'c.mp4' });
    host.emit('media-import-progress', { nonsense: true });
    expect(named.names(3)).toEqual(['a.jpg', undefined, 'c.mp4']);
    named.stop();
    host.emit('media-import-progress', { current: 2, total: 3, filename: 'late.jpg' });
    expect(named.names(3)).toEqual(['a.jpg', undefined, 'c.mp4']);
  });
});
