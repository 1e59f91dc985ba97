import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { MediaPoolItem, VideoClip } from '../../types';
import { clipAtFilmTime, computeFilm, filmOf } from './filmTime';

// The table the core's render tests read too: both sides must give these numbers.
interface Case {
  name: string;
  still_duration_ms: number;
  repeat?: number;
  clips: VideoClip[];
  total_ms: number;
  starts: (number | null)[];
  ends: (number | null)[];
}
const table = JSON.parse(readFileSync(resolve(__dirname, '../../../../tests/fixtures/film_time.json'), 'utf8')) as {
  pool: { id: string; kind: string }[];
  cases: Case[];
};

function projectOf(c: Case) {
  const media_pool: MediaPoolItem[] = table.pool.map((m) => ({ id: m.id, kind: m.kind, path: `/m/${m.id}`, duration_ms: 600000, imported_at: '' }));
  const video_track: VideoClip[] = [];
  for (let r = 0; r < (c.repeat ?? 1); r++) video_track.push(...c.clips.map((v) => ({ ...v })));
  return { media_pool, timeline: { video_track }, settings: { still_duration_ms: c.still_duration_ms } };
}

describe('film time', () => {
  it.each(table.cases.map((c) => [c.name, c] as const))('places %s as the render does', (_name, c) => {
    const film = computeFilm(projectOf(c));
    expect(film.totalMs).toBe(c.total_ms);
    expect(film.clips.map((f) => (f.inFilm ? f.startMs : null))).toEqual(c.starts);
    expect(film.clips.map((f) => (f.inFilm ? f.endMs : null))).toEqual(c.ends);
  });

  it('shows, at every moment of the film, a clip the film holds there', () => {
    for (const c of table.cases.filter((k) => (k.repeat ?? 1) === 1)) {
      const film = computeFilm(projectOf(c));
      let last = -1;
      for (let t = 0; t <= film.totalMs; t += 7) {
        const at = clipAtFilmTime(film, t);
        expect(at?.film.inFilm, c.name).toBe(c.total_ms > 0);
        if (!at || !at.film.inFilm) continue;
        expect(t >= at.startMs && t <= at.film.endMs, `${c.name} at ${t}`).toBe(true);
        expect(at.idx >= last, `${c.name} at ${t}`).toBe(true);
        last = at.idx;
      }
    }
  });

  it('changes pictures in the middle of a join, the incoming clip at its own time there', () => {
    const c = table.cases.find((k) => k.name === 'two 2 s clips joined by a crossfade')!;
    const film = computeFilm(projectOf(c));
    expect(clipAtFilmTime(film, 1699)?.idx).toBe(0);
    const at = clipAtFilmTime(film, 1700)!;
    expect([at.idx, at.withinMs, at.sourceMs]).toEqual([1, 300, 300]);
    // Past the end: the last clip at its end.
    expect(clipAtFilmTime(film, 9000)).toMatchObject({ idx: 1, withinMs: 2000 });
    expect(film.clips.map((f) => [f.join, f.joinMs])).toEqual([[null, 0], ['crossfade', 600]]);
  });

  it('keeps the answer for the same track and pool, and recomputes for a new one', () => {
    const p = projectOf(table.cases[1]);
    expect(filmOf(p)).toBe(filmOf({ ...p }));
    expect(filmOf({ ...p, settings: { still_duration_ms: 1 } })).not.toBe(filmOf(p));
  });
});
