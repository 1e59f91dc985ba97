import { afterEach, describe, expect, it } from 'vitest';
import { setHostPort } from '../../host';
import { FakeHost } from '../../test/fakeHost';
import type { MediaImportOutcome, MediaPoolItem } from '../../types';
import { collectImportNames, importSummary, nameInFailure } from './importSummary';

const ok = (id: string): MediaImportOutcome => ({ Ok: { id } as MediaPoolItem });
// Failed entries as the core writes them: the text, and its kind and parts beside it.
const io = (code: number, words: string): MediaImportOutcome => ({ Err: `io: ${words} (os error ${code})`, kind: 'io', os_error: code, detail: words });
const unreadable = (name: string, why: string): MediaImportOutcome => ({ Err: `${name} can't be read: ${why}`, kind: 'unreadable', name, detail: why });
const unsupported = (path: string): MediaImportOutcome => ({ Err: `unsupported file: ${path}`, kind: 'unsupported', detail: path });
const empty: MediaImportOutcome = { Err: 'The file is empty', kind: 'empty' };
const probeFailed = (detail: string): MediaImportOutcome => ({ Err: `ffprobe failed: ${detail}`, kind: 'probe_failed', detail });
const about = (name: string, rest: string): MediaImportOutcome => ({ Err: `${name} ${rest}`, kind: 'other', name, detail: rest });
const other = (text: string): MediaImportOutcome => ({ Err: text, kind: 'other' });

afterEach(() => setHostPort(null));

describe('importSummary', () => {
  const full = io(28, 'No space left on device');
  it.each<[string, MediaImportOutcome[], (string | undefined)[], string, boolean]>([
    ['all in', [ok('a'), ok('b'), ok('c')], [], '✓ 3 files imported', false],
    [
      'a drop of just a link that leads nowhere: a line, by its name',
      [unreadable('dangling.mp4', 'it is a link to a file that is not there any more')],
      ['dangling.mp4'],
      "No files imported · 1 skipped: dangling.mp4 — can't be read: it is a link to a file that is not there any more",
      true,
    ],
    [
      'a media folder that is a file: the photo named, the folder and what to do',
      [about('red.jpg', 'can’t be placed in the project: its media folder “/p/X.media” is a file, not a folder — move that file away, or save the project in another folder, and import again')],
      ['red.jpg'],
      'No files imported · 1 skipped: red.jpg — can’t be placed in the project: its media folder “/p/X.media” is a file, not a folder — move that file away, or save the project in another folder, and import again',
      true,
    ],
    ['one in', [ok('a')], [], '✓ 1 file imported', false],
    [
      'each skipped file by its name, from the events first, with its reason',
      [ok('a'), unreadable('broken.jpg', 'no picture in it'), ok('b'), empty],
      [undefined, undefined, undefined, 'junk.mp4'],
      "✓ 2 files imported · 2 skipped: broken.jpg — can't be read: no picture in it; junk.mp4 — the file is empty",
      false,
    ],
    ['a name from the text of an unsupported file', [ok('a'), unsupported('/in/notes.txt')], [], '✓ 1 file imported · 1 skipped: notes.txt — not a photo, video or audio file', false],
    [
      'a full disk, by the file and the folder the project is in',
      [full],
      ['clip2.mp4'],
      'No files imported · 1 skipped: clip2.mp4 — no space left on the disk that holds “/home/ana/Wedding”; free some space and import it again (No space left on device)',
      true,
    ],
    ['a lone file\'s failure is a file\'s, even when its name is not known', [full], [], 'No files imported · 1 skipped: 1 file — no space left on the disk that holds “/home/ana/Wedding”; free some space and import it again (No space left on device)', true],
    ['a failure whose file is not known is counted under its reason', [ok('a'), io(5, 'Input/output error')], [], '✓ 1 file imported · 1 skipped: 1 file — could not be copied into the project (Input/output error)', false],
    ['a sentence of the prober that names the file', [about('big.png', 'claims a picture too large to read')], ['big.png'], 'No files imported · 1 skipped: big.png — claims a picture too large to read', true],
    ['the import refused as a whole', [other('Save the project first so imported media has a stable location.')], [], 'No files imported: Save the project first so imported media has a stable location.', true],
    ['an empty answer', [], [], 'No files imported', true],
    [
      'the error number decides, whatever language the system words are in',
      [ok('a'), io(28, 'Kein freier Platz auf dem Gerät'), io(122, 'Disk quota exceeded'), io(30, 'Read-only file system'), io(27, 'File too large')],
      ['a.jpg', 'b.mp4', 'c.mp4', 'd.mp4', 'e.mp4'],
      '✓ 1 file imported · 4 skipped: b.mp4 — no space left on the disk that holds “/home/ana/Wedding”; free some space and import it again (Kein freier Platz auf dem Gerät); ' +
        'c.mp4 — no space left on the disk that holds “/home/ana/Wedding”; free some space and import it again (Disk quota exceeded); ' +
        'd.mp4 — the disk that holds “/home/ana/Wedding” is read-only; keep the project on a disk you can write to (Read-only file system); ' +
        'e.mp4 — too large for the disk that holds “/home/ana/Wedding” (File too large)',
      false,
    ],
    [
      'a prober that failed and files that are empty, for several files at once',
      [probeFailed('no probe output (moov atom not found)'), empty, empty],
      ['a.m4a', 'b.m4a', 'c.m4a'],
      'No files imported · 3 skipped: a.m4a — ffprobe could not read it (no probe output (moov atom not found)); b.m4a, c.m4a — the files are empty',
      true,
    ],
    [
      'an entry without a kind (an older core) shows its text as it is',
      [ok('a'), { Err: 'io: No space left on device (os error 28)' }],
      [undefined, 'clip.mp4'],
      '✓ 1 file imported · 1 skipped: clip.mp4 — io: No space left on device (os error 28)',
      false,
    ],
    [
      'many skipped for one reason are told once, the first few by name',
      [ok('a'), ...['1', '2', '3', '4', '5', '6', '7'].map((n) => unreadable(`p${n}.jpg`, 'no picture in it'))],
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
      unreadable('bad.mov', 'no picture in it'),
      ...Array.from({ length: 150 }, () => full),
    ];
    const names = [...Array.from({ length: 51 }, () => undefined), ...Array.from({ length: 150 }, (_, i) => `clip${i + 51}.mp4`)];
    const { text, danger } = importSummary(answer, names, '/media/card/Party.vorn');
    expect(text).toBe(
      "✓ 50 files imported · 151 skipped: bad.mov — can't be read: no picture in it; " +
        'clip51.mp4, clip52.mp4, clip53.mp4, clip54.mp4, clip55.mp4 and 145 more — no space left on the disk that holds “/media/card”; free some space and import them again (No space left on device)',
    );
    expect(danger).toBe(false);
  });

  it('takes a name from the entries that tell one', () => {
    expect(nameInFailure({ Err: "IMG 1: a.jpg can't be read: no picture in it", kind: 'unreadable', name: 'IMG 1: a.jpg', detail: 'no picture in it' })).toBe('IMG 1: a.jpg');
    expect(nameInFailure({ Err: 'unsupported file: C:\\in\\x.txt', kind: 'unsupported', detail: 'C:\\in\\x.txt' })).toBe('x.txt');
    expect(nameInFailure({ Err: 'The file is empty', kind: 'empty' })).toBeNull();
    // Only by kind: words that look like a name are not read.
    expect(nameInFailure({ Err: "IMG_2.jpg can't be read: no picture in it" })).toBeNull();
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
