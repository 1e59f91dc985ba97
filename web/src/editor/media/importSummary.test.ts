import { afterEach, describe, expect, it } from 'vitest';
import { setHostPort } from '../../host';
import { FakeHost } from '../../test/fakeHost';
import type { MediaImportOutcome, MediaPoolItem } from '../../types';
import { collectImportNames, importSummary, nameInError } from './importSummary';

const ok = (id: string): MediaImportOutcome => ({ Ok: { id } as MediaPoolItem });
const err = (text: string): MediaImportOutcome => ({ Err: text });

afterEach(() => setHostPort(null));

describe('importSummary', () => {
  const full = 'io: No space left on device (os error 28)';
  it.each<[string, MediaImportOutcome[], (string | undefined)[], string, boolean]>([
    ['all in', [ok('a'), ok('b'), ok('c')], [], '✓ 3 files imported', false],
    ['one in', [ok('a')], [], '✓ 1 file imported', false],
    [
      'each skipped file by its name, from the events first, with its reason',
      [ok('a'), err("broken.jpg can't be read: no picture in it"), ok('b'), err('The file is empty')],
      [undefined, undefined, undefined, 'junk.mp4'],
      "✓ 2 files imported · 2 skipped: broken.jpg — can't be read: no picture in it; junk.mp4 — the file is empty",
      false,
    ],
    ['a name from the text of an unsupported file', [ok('a'), err('unsupported file: /in/notes.txt')], [], '✓ 1 file imported · 1 skipped: notes.txt — not a photo, video or audio file', false],
    [
      'a full disk, by the file and the folder the project is in',
      [err(full)],
      ['clip2.mp4'],
      'No files imported · 1 skipped: clip2.mp4 — no space left on the disk that holds “/home/ana/Wedding”; free some space and import it again (No space left on device)',
      true,
    ],
    ['a lone file\'s failure is a file\'s, even when its name is not known', [err(full)], [], 'No files imported · 1 skipped: 1 file — no space left on the disk that holds “/home/ana/Wedding”; free some space and import it again (No space left on device)', true],
    ['a failure whose file is not known is counted under its reason', [ok('a'), err('io: Input/output error (os error 5)')], [], '✓ 1 file imported · 1 skipped: 1 file — could not be copied into the project (Input/output error)', false],
    ['a sentence of the prober that names the file', [err('big.png claims a picture too large to read')], ['big.png'], 'No files imported · 1 skipped: big.png — claims a picture too large to read', true],
    ['the import refused as a whole', [err('Save the project first so imported media has a stable location.')], [], 'No files imported: Save the project first so imported media has a stable location.', true],
    ['an empty answer', [], [], 'No files imported', true],
    [
      'many skipped for one reason are told once, the first few by name',
      [ok('a'), ...['1', '2', '3', '4', '5', '6', '7'].map((n) => err(`p${n}.jpg can't be read: no picture in it`))],
      [],
      "✓ 1 file imported · 7 skipped: p1.jpg, p2.jpg, p3.jpg, p4.jpg, p5.jpg and 2 more — can't be read: no picture in it",
      false,
    ],
  ])('%s', (_, answer, names, text, danger) => {
    expect(importSummary(answer, names, '/home/ana/Wedding/Ana & Ben.vorn')).toEqual({ text, danger });
  });

  it('a disk that fills midway: the reasons are grouped, and the line stays short', () => {
    const answer = [
      ...Array.from({ length: 50 }, (_, i) => ok(`k${i}`)),
      err("bad.mov can't be read: no picture in it"),
      ...Array.from({ length: 150 }, () => err(full)),
    ];
    const names = [...Array.from({ length: 51 }, () => undefined), ...Array.from({ length: 150 }, (_, i) => `clip${i + 51}.mp4`)];
    const { text, danger } = importSummary(answer, names, '/media/card/Party.vorn');
    expect(text).toBe(
      "✓ 50 files imported · 151 skipped: bad.mov — can't be read: no picture in it; " +
        'clip51.mp4, clip52.mp4, clip53.mp4, clip54.mp4, clip55.mp4 and 145 more — no space left on the disk that holds “/media/card”; free some space and import them again (No space left on device)',
    );
    expect(danger).toBe(false);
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
