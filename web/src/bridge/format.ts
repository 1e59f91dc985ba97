/** Seconds left as "59s", "2m 05s" or "1h 02m". */
export function formatEta(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ${String(s % 60).padStart(2, '0')}s`;
  return `${Math.floor(m / 60)}h ${String(m % 60).padStart(2, '0')}m`;
}

/** When signed links run out, in whole minutes from now: "in 60 min", "5 min ago", "—". */
export function formatExpiry(iso: string | null | undefined, now: number = Date.now()): string {
  const t = typeof iso === 'string' && iso.trim() !== '' ? Date.parse(iso) : NaN;
  if (Number.isNaN(t)) return '—';
  const n = Math.round(Math.abs(t - now) / 60000);
  return t > now ? `in ${n} min` : `${n} min ago`;
}
