import type { MediaPoolItem, Project, VideoClip } from '../../types';

export function item(id: string, kind: string, duration_ms = 3000, extra: Partial<MediaPoolItem> = {}): MediaPoolItem {
  return { id, path: `/media/${id}.${kind === 'photo' ? 'jpg' : kind === 'audio' ? 'm4a' : 'mp4'}`, kind, duration_ms, imported_at: '2026-01-01T00:00:00+00:00', ...extra };
}

export function clip(media_id: string, in_ms: number, out_ms: number, extra: Partial<VideoClip> = {}): VideoClip {
  return { media_id, in_ms, out_ms, transition_in: 'hard_cut', filter: 'none', ...extra };
}

export function project(over: Partial<Project> = {}, timeline: Partial<Project['timeline']> = {}): Project {
  return {
    schema_version: 1,
    id: 'p1',
    name: 'Ana & Ben',
    event: { type: 'wedding', date: '2026-06-01', couple_or_principals: ['Ana', 'Ben'] },
    media_pool: [],
    settings: {
      aspect: '16:9',
      default_transition: 'crossfade',
      still_duration_ms: 2500,
      music_duck: { bed_target_lufs: -18, duck_ratio: 0.4 },
    },
    exports: [],
    created_at: '2026-01-01T00:00:00+00:00',
    updated_at: '2026-01-01T00:00:00+00:00',
    ...over,
    timeline: { video_track: [], music_track: [], voiceover_track: [], fx_track: [], ...timeline },
  };
}
