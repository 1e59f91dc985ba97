const STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600];

export interface RulerTick {
  t: number;
  x: number;
  major: boolean;
  label: string | null;
}

/** Seconds with two decimals, as the clips' tooltips write times. */
export const s2 = (ms: number): string => (ms / 1000).toFixed(2);

export function formatRulerLabel(t: number): string {
  if (t < 60) return `${t}s`;
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')}`;
}

export function rulerSteps(pxPerSec: number): { major: number; minor: number } {
  const major = STEPS.find((s) => s * pxPerSec >= 80) ?? 600;
  return { major, minor: Math.max(1, Math.floor(major / 5)) };
}

/**
 * Ticks from 0 to the content width; only those between `fromX` and `toX` are
 * made, so the ruler's size does not grow with the timeline's length.
 */
export function rulerTicks(width: number, pxPerSec: number, fromX = 0, toX = width): RulerTick[] {
  const { major, minor } = rulerSteps(pxPerSec);
  const out: RulerTick[] = [];
  const first = Math.max(0, Math.ceil(fromX / pxPerSec / minor)) * minor;
  const last = Math.min(width, toX);
  for (let t = first; t * pxPerSec <= last; t += minor) {
    const isMajor = t % major === 0;
    out.push({ t, x: t * pxPerSec, major: isMajor, label: isMajor ? formatRulerLabel(t) : null });
  }
  return out;
}

export const contentWidth = (totalMs: number, pxPerSec: number): number =>
  Math.max(1200, (totalMs / 1000) * pxPerSec + 400);
