// Pure helpers of the music panel.

// A bed's fades when its clip names none, as the render applies them (tests/fixtures/vocabulary.json).
export const DEFAULT_MUSIC_FADE_IN_MS = 1500;
export const DEFAULT_MUSIC_FADE_OUT_MS = 2000;

export function formatBedDuration(ms: number): string {
  const s = Math.round((ms || 0) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** Distinct non-empty moods, case kept, in code-unit order. */
export function collectMoods(beds: readonly { mood?: string | null }[]): string[] {
  const set = new Set<string>();
  for (const b of beds) if (b.mood) set.add(b.mood);
  return [...set].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

const MOOD_COLOURS: [string[], string][] = [
  [['soft', 'intimate', 'romantic'], '#e8b86b'],
  [['upbeat', 'playful'], '#ff7a59'],
  [['epic', 'cinematic'], '#a884ff'],
  [['nostalgic'], '#7fd49b'],
];

export function moodColor(mood: string | null | undefined): string {
  const m = (mood ?? '').toLowerCase();
  for (const [names, colour] of MOOD_COLOURS) if (names.includes(m)) return colour;
  return '#a9a9b3';
}

/** Linear gain of a level in dB, at most 1: the element cannot play louder. */
export function previewGain(volumeDb: number | null | undefined): number {
  const g = Math.pow(10, (volumeDb ?? 0) / 20);
  return Math.max(0, Math.min(1, Number.isFinite(g) ? g : 1));
}

/** Seek threshold: while paused the element follows the playhead closely; while playing only drift beyond this. */
export const PAUSED_SLACK_S = 0.05;
export const PLAYING_SLACK_S = 0.25;

/** Where the music should be at a playhead; the render mixes it from timeline 0. */
export const musicTargetSec = (playheadMs: number): number => Math.max(0, playheadMs / 1000);
