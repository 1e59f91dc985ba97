import { describe, expect, it } from 'vitest';
import type { Project } from '../types';
import { normalizeProjectForSave } from './normalize';

function fixture(): Project {
  return {
    schema_version: 1,
    id: 'p',
    name: 'P',
    event: { type: 'wedding', date: '2026-06-17', couple_or_principals: [] },
    media_pool: [
      { id: 'm1', path: '/a.mp4', kind: 'video', duration_ms: 999.5, imported_at: 't' },
      { id: 'm2', path: '/b.jpg', kind: 'photo', duration_ms: -1, width: 10.5, imported_at: 't' },
    ],
    timeline: {
      video_track: [
        { media_id: 'm1', in_ms: 1234.5, out_ms: -3, filter: 'warm', transition_in: null },
        { media_id: 'm2', in_ms: 0, out_ms: 0, still_duration_ms: 2500.4 },
        { media_id: 'm2', in_ms: 0.49, out_ms: 0.5, still_duration_ms: null },
      ],
      music_track: [{ bed_id: 'b', start_ms: -0.5, volume_db: -3.5, fade_in_ms: 1500.7, fade_out_ms: null }],
      voiceover_track: [{ media_id: 'm3', start_ms: 10.5, in_ms: -7, out_ms: 99.9, volume_db: 0.25 }],
      fx_track: [
        {
          kind: 'title',
          start_ms: 1.5,
          duration_ms: 2999.5,
          payload: { text: 'Hi', font_size: 72, fade_in_ms: 10.5 },
        },
      ],
    },
    settings: {
      aspect: '16:9',
      default_transition: 'crossfade',
      still_duration_ms: 2499.5,
      music_duck: { bed_target_lufs: -23, duck_ratio: 2.67 },
      hwaccel: null,
      end_fade_ms: 10.5,
    },
    exports: [{ id: 'x', preset: 'youtube_4k', path: '/o.mp4', rendered_at: 't', duration_ms: 1.5 }],
    created_at: 'c',
    updated_at: 'u',
  };
}

describe('normalizeProjectForSave', () => {
  it('rounds halves up and clamps at 0 exactly the millisecond members the core reads as whole', () => {
    const input = fixture();
    const before = structuredClone(input);
    const out = normalizeProjectForSave(input);

    expect(input).toEqual(before); // the caller's value is untouched
    expect(out.media_pool.map((m) => m.duration_ms)).toEqual([1000, 0]);
    expect(out.media_pool[1].width).toBe(10.5);

    const [v1, v2, v3] = out.timeline.video_track;
    expect(v1).toEqual({ media_id: 'm1', in_ms: 1235, out_ms: 0, filter: 'warm', transition_in: null });
    expect(v2.still_duration_ms).toBe(2500);
    expect([v3.in_ms, v3.out_ms, v3.still_duration_ms]).toEqual([0, 1, null]);
    expect('still_duration_ms' in v1).toBe(false); // absent stays absent

    // Fades and gains are copied as they are.
    expect(out.timeline.music_track).toEqual([
      { bed_id: 'b', start_ms: 0, volume_db: -3.5, fade_in_ms: 1500.7, fade_out_ms: null },
    ]);
    expect(out.timeline.voiceover_track).toEqual([
      { media_id: 'm3', start_ms: 11, in_ms: 0, out_ms: 100, volume_db: 0.25 },
    ]);
    expect(out.timeline.fx_track).toEqual([
      { kind: 'title', start_ms: 2, duration_ms: 3000, payload: { text: 'Hi', font_size: 72, fade_in_ms: 10.5 } },
    ]);
    expect(out.settings.still_duration_ms).toBe(2500);
    expect(out.settings.end_fade_ms).toBe(10.5);
    expect(out.exports).toEqual(before.exports);
  });

  it('gives the copy exactly the four tracks, in order', () => {
    const input = fixture() as unknown as { timeline: Record<string, unknown> };
    input.timeline.stray_track = [{ x: 1 }];
    delete input.timeline.voiceover_track;
    const out = normalizeProjectForSave(input as unknown as Project);
    expect(Object.keys(out.timeline)).toEqual(['video_track', 'music_track', 'voiceover_track', 'fx_track']);
    expect(out.timeline.voiceover_track).toEqual([]);
  });
});
