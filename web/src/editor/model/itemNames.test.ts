import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { MediaPoolItem, MusicClip } from '../../types';
import { mediaDisplayName, musicDisplayName } from './names';

// The table the core's render tests read too: the page names files and music as the render's sentences do.
type Item = Pick<MediaPoolItem, 'id' | 'path' | 'source_name'>;
const table = JSON.parse(readFileSync(resolve(__dirname, '../../../../tests/fixtures/item_names.json'), 'utf8')) as {
  imported: { name: string; id: string; stored: string; shown: string }[];
  files: { name: string; item: Item; shown: string }[];
  music: { name: string; catalog: { id: string; name: string }[]; item: Item; clip: Partial<MusicClip>; shown: string }[];
};

const poolItem = (i: Item): MediaPoolItem => ({ kind: 'photo', duration_ms: 0, imported_at: '', ...i });

describe('item names', () => {
  it.each(table.files.map((c) => [c.name, c] as const))('names %s as the render does', (_name, c) => {
    expect(mediaDisplayName(c.item)).toBe(c.shown);
  });

  it.each(table.imported.map((c) => [c.name, c] as const))('reads back the name the import wrote: %s', (_name, c) => {
    expect(mediaDisplayName({ id: c.id, path: `/p/w.media/${c.stored}` })).toBe(c.shown);
  });

  it.each(table.music.map((c) => [c.name, c] as const))('names the music: %s', (_name, c) => {
    const project = { media_pool: [poolItem(c.item)], timeline: { music_track: [{ start_ms: 0, ...c.clip } as MusicClip] } };
    expect(musicDisplayName(project, (id) => c.catalog.find((b) => b.id === id)?.name)).toBe(c.shown);
  });
});
