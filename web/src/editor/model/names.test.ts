import { describe, expect, it } from 'vitest';
import { project } from '../test/fixtures';
import { mediaDisplayName, musicDisplayName } from './names';

const ID = '25ae1ef1-242f-48bb-9c1d-0123456789ab';

describe('mediaDisplayName', () => {
  it.each([
    ['/p/w.media/first dance-25ae1ef1.MOV', 'first dance.MOV'],
    ['/p/w.media/Café 雪-25ae1ef1.jpg', 'Café 雪.jpg'],
    ['/p/w.media/photo-deadbeef-25ae1ef1.jpg', 'photo-deadbeef.jpg'], // only the item's own digits go
    ['/p/w.media/README-25ae1ef1', 'README'],
    ['C:\\p\\w.media\\a.b-25ae1ef1.mp4', 'a.b.mp4'],
    // Named before imports kept names, or left in place: shown whole.
    [`/p/w.media/${ID}.mp4`, `${ID}.mp4`],
    ['/p/w.media/25ae1ef1.jpg', '25ae1ef1.jpg'],
    ['/events/ana/IMG_1-12345678.jpg', 'IMG_1-12345678.jpg'],
  ])('%s → %s', (path, want) => {
    expect(mediaDisplayName({ id: ID, path })).toBe(want);
  });

  it('keeps the name when the id is not hexadecimal', () => {
    expect(mediaDisplayName({ id: 'ph', path: '/m/x-ph.jpg' })).toBe('x-ph.jpg');
  });
});

describe('musicDisplayName', () => {
  const names = new Map([['b7', 'First Dance']]);
  const lookup = (id: string) => names.get(id);
  it('names a pool file, a catalog bed by its name, an unknown bed by its id, and no music as null', () => {
    const file = project(
      { media_pool: [{ id: ID, path: '/p/w.media/our song-25ae1ef1.m4a', kind: 'audio', duration_ms: 1, imported_at: '' }] },
      { music_track: [{ media_id: ID, start_ms: 0 }] },
    );
    expect(musicDisplayName(file, lookup)).toBe('our song.m4a');
    expect(musicDisplayName(project({}, { music_track: [{ bed_id: 'b7', start_ms: 0 }] }), lookup)).toBe('First Dance');
    expect(musicDisplayName(project({}, { music_track: [{ bed_id: 'b9', start_ms: 0 }] }), lookup)).toBe('b9');
    expect(musicDisplayName(project({}, { music_track: [{ media_id: 'gone', start_ms: 0 }] }), lookup)).toBe('gone');
    expect(musicDisplayName(project(), lookup)).toBeNull();
  });
});
