import type { Project } from '../types';

// The core reads every millisecond member as an unsigned whole number, while
// the page may hold fractions (playhead arithmetic) or transient negatives.

/** max(0, round(v)) with halves rounding up; anything but a number is kept. */
function ms(v: unknown): unknown {
  return typeof v === 'number' ? Math.max(0, Math.round(v)) : v;
}

type Rec = Record<string, unknown>;

function withMs<T>(rec: T, keys: readonly string[]): T {
  if (rec === null || typeof rec !== 'object') return rec;
  const out: Rec = { ...(rec as Rec) };
  for (const k of keys) {
    // Absent stays absent and null stays null.
    if (k in out) out[k] = ms(out[k]);
  }
  return out as T;
}

function mapList<T>(list: T[] | undefined, keys: readonly string[]): T[] {
  return Array.isArray(list) ? list.map((item) => withMs(item, keys)) : [];
}

/**
 * A copy of the project in the exact form `project_save` and `render_start`
 * accept; the input is left unchanged. The timeline holds exactly its four
 * tracks; every member not listed here is carried over as it is.
 */
export function normalizeProjectForSave(project: Project): Project {
  const timeline = project.timeline;
  const out: Project = {
    ...project,
    timeline: {
      video_track: mapList(timeline?.video_track, ['in_ms', 'out_ms', 'still_duration_ms']),
      music_track: mapList(timeline?.music_track, ['start_ms']),
      voiceover_track: mapList(timeline?.voiceover_track, ['start_ms', 'in_ms', 'out_ms']),
      fx_track: mapList(timeline?.fx_track, ['start_ms', 'duration_ms']),
    },
  };
  if (Array.isArray(project.media_pool)) {
    out.media_pool = project.media_pool.map((item) => withMs(item, ['duration_ms']));
  }
  if (project.settings && typeof project.settings === 'object') {
    out.settings = withMs(project.settings, ['still_duration_ms']);
  }
  return out;
}
