import { describe, expect, it } from 'vitest';
import { project } from '../test/fixtures';
import { displaySizeText, mediaDisplayName, musicDisplayName } from './names';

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

  it("names a converted file by the user's own file", () => {
    expect(mediaDisplayName({ id: ID, path: '/p/w.media/photo_phone-25ae1ef1.jpg', source_name: 'photo_phone.heic' })).toBe('photo_phone.heic');
    expect(mediaDisplayName({ id: ID, path: '/p/w.media/photo_phone-25ae1ef1.jpg', source_name: ' ' })).toBe('photo_phone.jpg');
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

describe('musicDisplayName of a catalog bed kept as a pool file', () => {
  const names = new Map([['b7', 'Golden Hour']]);
  const lookup = (id: string) => names.get(id);
  const cached = (bed_id: string) =>
    project(
      { media_pool: [{ id: ID, path: '/cache/b7.3-25ae1ef1.mp3', kind: 'audio', duration_ms: 1, imported_at: '' }] },
      { music_track: [{ media_id: ID, bed_id, start_ms: 0 }] },
    );
  it.each([
    ['the catalog knows the bed: its name', cached('b7'), 'Golden Hour'],
    ['the catalog does not: the file', cached('b9'), 'b7.3.mp3'],
    ['neither the catalog nor the pool: the bed id', project({}, { music_track: [{ media_id: 'gone', bed_id: 'b9', start_ms: 0 }] }), 'b9'],
  ])('%s', (_, p, want) => expect(musicDisplayName(p, lookup)).toBe(want));
});

describe('displaySizeText', () => {
  it.each<[string, Parameters<typeof displaySizeText>[0], string | null]>([
    ['a landscape photo', { width: 4000, height: 3000, probe: {} }, '4000×3000'],
    ['an EXIF-rotated portrait photo (90)', { width: 4000, height: 3000, probe: { rotation: 90 } }, '3000×4000'],
    ['an EXIF-rotated portrait photo (-90)', { width: 4000, height: 3000, probe: { rotation: -90 } }, '3000×4000'],
    ['a portrait phone clip (270)', { width: 1920, height: 1080, probe: { rotation: 270 } }, '1080×1920'],
    ['upside down (180)', { width: 1920, height: 1080, probe: { rotation: 180 } }, '1920×1080'],
    ['PAL at 64:45', { width: 720, height: 576, probe: { sample_aspect_ratio: '64:45' } }, '1024×576'],
    ['HDV at 4:3', { width: 1440, height: 1080, probe: { sample_aspect_ratio: '4:3' } }, '1920×1080'],
    ['PAL at 64:45 on its side', { width: 720, height: 576, probe: { sample_aspect_ratio: '64:45', rotation: 90 } }, '576×1024'],
    ['a photo whose density says 72x96 dpi stays square', { kind: 'photo', width: 400, height: 300, probe: { sample_aspect_ratio: '3:4' } }, '400×300'],
    ['an unreadable SAR', { width: 720, height: 576, probe: { sample_aspect_ratio: '0:1' } }, '720×576'],
    ['the probe\'s size when the item has none', { probe: { width: 640, height: 480 } }, '640×480'],
    ['no size', { width: 0, height: 0, probe: null }, null],
  ])('%s', (_, item, want) => expect(displaySizeText(item)).toBe(want));
});
