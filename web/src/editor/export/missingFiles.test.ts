import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { MediaPoolItem, MusicClip, Project, VideoClip } from '../../types';
import { missingSentences, neededFiles } from './missingFiles';

// The table the core's render tests read too: the dialog must list the files the render checks,
// in its order and its words.
interface Case {
  name: string;
  pool: { id: string; kind: string; file: string; source_name?: string }[];
  video_track: string[];
  music: { media_id?: string; bed_id?: string } | null;
  missing: string[];
  needed: { file: string; name: string; music: boolean }[];
  sentences: string[];
}
const table = JSON.parse(readFileSync(resolve(__dirname, '../../../../tests/fixtures/render_files.json'), 'utf8')) as {
  cases: Case[];
};

const folder = '/home/ana/Weddings/Ana & Ben.media';

function projectOf(c: Case): Project {
  const media_pool: MediaPoolItem[] = c.pool.map((m) => ({
    id: m.id,
    kind: m.kind,
    path: `${folder}/${m.file}`,
    duration_ms: 2000,
    imported_at: '',
    ...(m.source_name ? { source_name: m.source_name } : {}),
  }));
  const video_track: VideoClip[] = c.video_track.map((id) => ({ media_id: id, in_ms: 0, out_ms: 1000 }));
  const music_track: MusicClip[] = c.music ? [{ start_ms: 0, ...c.music }] : [];
  return { media_pool, timeline: { video_track, music_track, voiceover_track: [], fx_track: [] } } as unknown as Project;
}

describe('the files a render reads', () => {
  it.each(table.cases.map((c) => [c.name, c] as const))('%s: the same files and words as the core', (_name, c) => {
    const needed = neededFiles(projectOf(c));
    expect(needed.map((f) => ({ file: f.path.slice(folder.length + 1), name: f.name, music: f.music }))).toEqual(c.needed);
    const gone = new Set(c.missing.map((f) => `${folder}/${f}`));
    expect(missingSentences(needed, gone)).toEqual(c.sentences);
  });
});
