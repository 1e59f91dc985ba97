import { describe, expect, it } from 'vitest';
import { clip, item, project } from '../test/fixtures';
import {
  addFx,
  addFxInFilm,
  appendClip,
  clamp,
  clipAtPlayhead,
  fileBaseName,
  keepTextInFilm,
  liftBetweenMarks,
  removeClip,
  reorderClip,
  setMusicBed,
  setMusicFromMedia,
  splitAtPlayhead,
  updateClip,
  updateFx,
  updateFxInFilm,
  updateMusic,
} from './ops';

const NOW = '2026-02-02T10:00:00.000Z';
const pool = [item('v1', 'video', 3000), item('ph', 'photo', 2500), item('au', 'audio', 60000), item('A', 'video'), item('B', 'video', 4000), item('C', 'video')];
const three = project({ media_pool: pool }, { video_track: [clip('A', 0, 3000), clip('B', 0, 3000), clip('C', 0, 3000)] });

describe('appendClip', () => {
  it.each([
    ['first clip enters with a hard cut', project({ media_pool: pool }), 'v1', { media_id: 'v1', in_ms: 0, out_ms: 3000, transition_in: 'hard_cut', filter: 'none' }],
    ['next clip takes the default transition', project({ media_pool: pool }, { video_track: [clip('v1', 0, 3000)] }), 'ph', { media_id: 'ph', in_ms: 0, out_ms: 2500, transition_in: 'crossfade', filter: 'none' }],
  ])('%s', (_, p, id, want) => {
    const next = appendClip(p, id, NOW);
    expect(next.timeline.video_track.at(-1)).toEqual(want);
    expect(next.updated_at).toBe(NOW);
    expect(p.timeline.video_track).not.toBe(next.timeline.video_track);
  });
  it('an unknown id changes nothing', () => {
    const p = project({ media_pool: pool });
    expect(appendClip(p, 'nope')).toBe(p);
  });
});

describe('splitAtPlayhead', () => {
  // B joins A by a crossfade: in the film it starts at 2400, and the picture changes at 2700.
  const cf = project({ media_pool: pool }, { video_track: [clip('A', 0, 3000), clip('B', 500, 3500, { transition_in: 'crossfade', filter: 'warm', mute_audio: true })] });
  it.each([
    ['on a hard cut', three, 3000],
    ['at the end of the film', cf, 5400],
    ['at the start', cf, 0],
  ])('%s does nothing', (_, p, at) => {
    expect(splitAtPlayhead(p, at)).toBe(p);
  });
  it('mid-clip keeps the transition on the head and cuts hard into the tail, at film time', () => {
    const next = splitAtPlayhead(cf, 4000.4, NOW).timeline.video_track;
    expect(next).toEqual([
      clip('A', 0, 3000),
      { media_id: 'B', in_ms: 500, out_ms: 2100, transition_in: 'crossfade', filter: 'warm', mute_audio: true },
      { media_id: 'B', in_ms: 2100, out_ms: 3500, transition_in: 'hard_cut', filter: 'warm', mute_audio: true },
    ]);
  });
  it.each([
    ['before the middle of a join: the outgoing clip', 2600, [[0, 2600], [2600, 3000], [500, 3500]]],
    ['after it: the incoming one', 2800, [[0, 3000], [500, 900], [900, 3500]]],
  ])('in a join, %s', (_, at, want) => {
    expect(splitAtPlayhead(cf, at).timeline.video_track.map((c) => [c.in_ms, c.out_ms])).toEqual(want);
  });
  it('splits a photo like any clip', () => {
    const p = project({ media_pool: pool }, { video_track: [clip('ph', 0, 2500)] });
    expect(splitAtPlayhead(p, 1000).timeline.video_track.map((c) => [c.in_ms, c.out_ms])).toEqual([[0, 1000], [1000, 2500]]);
  });
});

describe('liftBetweenMarks', () => {
  it('cuts 2000–5000 out of three 3000 ms clips', () => {
    expect(liftBetweenMarks(three, 2000, 5000, NOW).timeline.video_track).toEqual([
      clip('A', 0, 2000),
      clip('B', 2000, 3000),
      clip('C', 0, 3000),
    ]);
  });
  it('a range over the whole timeline empties the track', () => {
    expect(liftBetweenMarks(three, 0, 9000).timeline.video_track).toEqual([]);
  });
  it('a range inside one clip leaves head and tail', () => {
    expect(liftBetweenMarks(three, 3500, 4000).timeline.video_track.slice(1, 3)).toEqual([clip('B', 0, 500), clip('B', 1000, 3000)]);
  });
  it('cuts film time: across a join both clips lose their part, and a missing clip stays', () => {
    // A 0–3000, B crossfaded in at 2400–6400, a clip whose media is gone, C by a hard cut at 6400–9400.
    const p = project({ media_pool: pool }, { video_track: [clip('A', 0, 3000), clip('B', 0, 4000, { transition_in: 'crossfade' }), clip('gone', 0, 999), clip('C', 0, 3000)] });
    expect(liftBetweenMarks(p, 2000, 7000).timeline.video_track).toEqual([
      clip('A', 0, 2000),
      clip('gone', 0, 999),
      clip('C', 600, 3000),
    ]);
    // A held photo keeps the length it plays in its tail.
    const ph = project({ media_pool: pool }, { video_track: [clip('ph', 0, 0)] });
    expect(liftBetweenMarks(ph, 1000, 1500).timeline.video_track).toEqual([clip('ph', 0, 1000), clip('ph', 1500, 2500)]);
  });
  it.each([
    [1000, 500],
    [1000, 1000],
    [null, 5000],
  ])('in %s out %s does nothing', (a, b) => {
    expect(liftBetweenMarks(three, a, b)).toBe(three);
  });
});

describe('reorder, updateClip, updateFx, addFx, music', () => {
  it('reorders [A,B,C] 0→2 into [B,C,A]', () => {
    expect(reorderClip(three, 0, 2).timeline.video_track.map((c) => c.media_id)).toEqual(['B', 'C', 'A']);
  });
  it.each([
    [{ in_ms: -5 }, { in_ms: 0 }],
    [{ in_ms: 99.5 }, { in_ms: 100 }],
    [{ out_ms: 1234.4 }, { out_ms: 1234 }],
    [{ mute_audio: true }, { mute_audio: true }],
  ])('updateClip %j stores %j', (patch, want) => {
    expect(updateClip(three, 1, patch).timeline.video_track[1]).toMatchObject(want);
  });
  it.each([
    ['caption', { kind: 'caption', start_ms: 1235, duration_ms: 3000, payload: { text: 'Caption', font_slug: 'playfair-display', font_size: 'medium', position: 'bottom', background: 'subtle', animation: 'fade', text_color: '#ffffff' } }],
    ['title', { kind: 'title', start_ms: 1235, duration_ms: 4000, payload: { text: 'Untitled', font_slug: 'playfair-display', font_size: 'xlarge', background: 'strong', animation: 'fade' } }],
    ['lower_third', { kind: 'lower_third', start_ms: 1235, duration_ms: 5000, payload: { text: 'Caption', font_slug: 'playfair-display', font_size: 'large', background: 'subtle', animation: 'fade' } }],
  ])('addFx %s at 1234.6 ms', (kind, want) => {
    expect(addFx(three, kind, 1234.6).timeline.fx_track).toEqual([want]);
  });
  it.each([
    [{ duration_ms: 150 }, { start_ms: 1235, duration_ms: 200 }],
    [{ start_ms: -40, duration_ms: 999.5 }, { start_ms: 0, duration_ms: 1000 }],
  ])('updateFx %j', (patch, want) => {
    const p = addFx(three, 'caption', 1234.6);
    expect(updateFx(p, 0, patch).timeline.fx_track[0]).toMatchObject(want);
  });
  it.each([
    ['in the middle', 4000, 4000, 3000],
    ['at the film\'s end: 100 ms before it, cut to 200 ms', 9000, 8900, 200],
    ['in the last second: cut at the end', 8500, 8500, 500],
  ])('a text clip added %s', (_, at, start, dur) => {
    expect(addFxInFilm(three, 'caption', at).timeline.fx_track[0]).toMatchObject({ start_ms: start, duration_ms: dur });
  });
  it.each([
    // Moved to the end: only 100 ms are left, so the 200 ms minimum wins.
    [{ start_ms: 999999 }, { start_ms: 8900, duration_ms: 200 }],
    [{ start_ms: 7500 }, { start_ms: 7500, duration_ms: 1500 }],
    [{ start_ms: 8800 }, { start_ms: 8800, duration_ms: 200 }],
    [{ start_ms: 6000 }, { start_ms: 6000, duration_ms: 3000 }],
    [{ start_ms: 2000 }, { start_ms: 2000, duration_ms: 3000 }],
    [{ duration_ms: 99999 }, { start_ms: 1000, duration_ms: 8000 }],
    [{ start_ms: 6000, duration_ms: 5000 }, { start_ms: 6000, duration_ms: 3000 }],
  ])('updateFxInFilm %j keeps the text in the film', (patch, want) => {
    const p = addFx(three, 'caption', 1000);
    expect(updateFxInFilm(p, 0, patch).timeline.fx_track[0]).toMatchObject(want);
  });
  it('text clips keep their times when the video track changes', () => {
    const p = addFx(three, 'title', 8000);
    expect(removeClip(p, 0).timeline.fx_track).toBe(p.timeline.fx_track);
  });
  it('updateMusic on an empty track answers the same object', () => {
    expect(updateMusic(three, { volume_db: -6 })).toBe(three);
  });
  it('new music keeps the level and fades of the clip it replaces', () => {
    const p = project({ media_pool: pool }, { music_track: [{ bed_id: 'old', start_ms: 0, volume_db: -9, fade_in_ms: 300, fade_out_ms: 4000 }] });
    expect(setMusicBed(p, 'bed2').timeline.music_track).toEqual([{ bed_id: 'bed2', start_ms: 0, volume_db: -9, fade_in_ms: 300, fade_out_ms: 4000 }]);
    expect(setMusicFromMedia(p, 'au').timeline.music_track).toEqual([{ media_id: 'au', start_ms: 0, volume_db: -9, fade_in_ms: 300, fade_out_ms: 4000 }]);
    expect(setMusicBed(project(), 'b').timeline.music_track).toEqual([{ bed_id: 'b', start_ms: 0, volume_db: 0 }]);
    expect(setMusicFromMedia(p, 'v1')).toBe(p);
  });
});

describe('clipAtPlayhead and fileBaseName', () => {
  it('a playhead at the end gives the last clip at its out point', () => {
    expect(clipAtPlayhead(three, 9000)).toMatchObject({ idx: 2, withinMs: 3000, sourceMs: 3000 });
    expect(clipAtPlayhead(three, 3000)).toMatchObject({ idx: 1, withinMs: 0 });
    expect(clipAtPlayhead(project(), 0)).toBeNull();
  });
  it.each([
    ['C:\\media\\a.mp4', 'a.mp4'],
    ['/x/y\\z.jpg', 'z.jpg'],
    ['plain', 'plain'],
  ])('fileBaseName(%s)', (p, want) => expect(fileBaseName(p)).toBe(want));
  it.each([
    [5, 0, 10, 5],
    [-1, 0, 10, 0],
    [11, 0, 10, 10],
    [5, 8, 2, 8], // the minimum wins over a smaller maximum
  ])('clamp(%d, %d, %d)', (v, lo, hi, want) => expect(clamp(v, lo, hi)).toBe(want));
});

describe('keepTextInFilm', () => {
  // The 9 s film of three clips, with captions wholly in its first 6 s, over 6 s and past 9 s.
  const captioned = () => [1000, 4000, 12_000].reduce((p, at) => addFx(p, 'caption', at, NOW), three);
  const times = (p: ReturnType<typeof captioned>) => p.timeline.fx_track.map((c) => [c.start_ms, c.duration_ms]);

  it.each([
    // Text past the new end keeps its length and ends with the film, however far past it lay.
    ['a removed clip', (p: ReturnType<typeof captioned>) => removeClip(p, 0, NOW), [[1000, 3000], [3000, 3000], [3000, 3000]]],
    ['a trim that shortens the film', (p: ReturnType<typeof captioned>) => updateClip(p, 2, { out_ms: 1000 }, NOW), [[1000, 3000], [4000, 3000], [4000, 3000]]],
    ['a film left shorter than the text: it starts at 0', (p: ReturnType<typeof captioned>) => liftBetweenMarks(p, 0, 7500, NOW), [[0, 3000], [0, 3000], [0, 3000]]],
    ['a longer film leaves text where it is', (p: ReturnType<typeof captioned>) => appendClip(p, 'v1', NOW), [[1000, 3000], [4000, 3000], [12_000, 3000]]],
    ['an emptied film leaves text where it is', (p: ReturnType<typeof captioned>) => liftBetweenMarks(p, 0, 9000, NOW), [[1000, 3000], [4000, 3000], [12_000, 3000]]],
  ])('%s', (_, edit, want) => {
    const before = captioned();
    const after = keepTextInFilm(before, edit(before));
    expect(times(after)).toEqual(want);
    // A clip left where it was is the same object (no change for the history to keep).
    if (want[0][0] === 1000) expect(after.timeline.fx_track[0]).toBe(before.timeline.fx_track[0]);
  });

  it('an edit that does not touch the film answers its own result', () => {
    const before = captioned();
    const moved = updateFx(before, 0, { start_ms: 500 }, NOW);
    expect(keepTextInFilm(before, moved)).toBe(moved);
  });
});
