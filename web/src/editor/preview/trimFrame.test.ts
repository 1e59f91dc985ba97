import { describe, expect, it } from 'vitest';
import { clipAtFilmTime, filmOf } from '../model/filmTime';
import { clip, item, project } from '../test/fixtures';
import type { Draft } from '../model/draft';
import { trimFrame } from './trimFrame';

const pool = [item('a', 'video', 4000), item('b', 'video', 4000), item('ph', 'photo', 0)];
// a [0, 3000] then b [500, 3500] joined by a crossfade: the film overlaps them for 600 ms.
const joined = () =>
  project({ media_pool: pool }, { video_track: [clip('a', 0, 3000), clip('b', 500, 3500, { transition_in: 'crossfade' }), clip('ph', 0, 2500)] });

describe('what the preview shows while a clip edge is held', () => {
  it.each<[string, Draft, { idx: number; media: string; sourceMs: number }]>([
    ['in handle: the new first frame', { kind: 'clip', idx: 1, edge: 'in', patch: { in_ms: 1250 } }, { idx: 1, media: 'b', sourceMs: 1250 }],
    ['out handle: the frame before the new out point', { kind: 'clip', idx: 0, edge: 'out', patch: { out_ms: 2000 } }, { idx: 0, media: 'a', sourceMs: 1999 }],
    ['out handle pulled onto the in point keeps to it', { kind: 'clip', idx: 0, edge: 'out', patch: { out_ms: 0 } }, { idx: 0, media: 'a', sourceMs: 0 }],
    ['a photo shows itself, whichever handle', { kind: 'clip', idx: 2, edge: 'in', patch: { out_ms: 1800 } }, { idx: 2, media: 'ph', sourceMs: 0 }],
    ['a photo out handle too', { kind: 'clip', idx: 2, edge: 'out', patch: { out_ms: 4000 } }, { idx: 2, media: 'ph', sourceMs: 0 }],
  ])('%s', (_, draft, want) => {
    const f = trimFrame(joined(), draft)!;
    expect({ idx: f.idx, media: f.item?.id, sourceMs: f.sourceMs }).toEqual(want);
  });

  it('is the trimmed clip even where the film shows the clip it joins', () => {
    const p = joined();
    // The incoming clip's in edge lies in the overlap's first half, where the film still shows the outgoing one.
    const inEdge: Draft = { kind: 'clip', idx: 1, edge: 'in', patch: { in_ms: 700 } };
    const film = filmOf({ ...p, timeline: { ...p.timeline, video_track: p.timeline.video_track.map((c, i) => (i === 1 ? { ...c, in_ms: 700 } : c)) } });
    expect(clipAtFilmTime(film, film.clips[1].startMs)?.idx).toBe(0);
    expect(trimFrame(p, inEdge)).toMatchObject({ idx: 1, sourceMs: 700 });
    // The outgoing clip's last frame lies in the overlap's second half, where the film shows the incoming one.
    const outEdge: Draft = { kind: 'clip', idx: 0, edge: 'out', patch: { out_ms: 2800 } };
    expect(clipAtFilmTime(filmOf(p), 2999)?.idx).toBe(1);
    expect(trimFrame(p, outEdge)).toMatchObject({ idx: 0, sourceMs: 2799 });
  });

  it('is nothing for a text drag, a draft with no edge held, or a clip no longer on the track', () => {
    const p = joined();
    expect(trimFrame(p, null)).toBeNull();
    expect(trimFrame(p, { kind: 'fx', idx: 0, patch: { start_ms: 10 } })).toBeNull();
    expect(trimFrame(p, { kind: 'clip', idx: 0, patch: { out_ms: 10 } })).toBeNull();
    expect(trimFrame(p, { kind: 'clip', idx: 7, edge: 'in', patch: { in_ms: 10 } })).toBeNull();
  });

  it('keeps a clip whose media left the pool, so the preview can say so', () => {
    const p = project({ media_pool: pool }, { video_track: [clip('gone', 0, 3000)] });
    const f = trimFrame(p, { kind: 'clip', idx: 0, edge: 'out', patch: { out_ms: 2000 } })!;
    expect([f.idx, f.item, f.clip.media_id, f.sourceMs]).toEqual([0, undefined, 'gone', 1999]);
  });
});
