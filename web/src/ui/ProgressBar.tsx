import { clamp } from '../util';

export function ProgressBar({ pct, thick }: { pct: number; thick?: boolean }) {
  const width = clamp(Number.isFinite(pct) ? pct : 0, 0, 100);
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(width)}
      style={{
        height: thick ? 12 : 6,
        background: 'rgba(255,255,255,0.06)',
        borderRadius: 999,
        overflow: 'hidden',
      }}
    >
      <div
        style={{
          width: `${width}%`,
          height: '100%',
          background: 'var(--brand-grad)',
          borderRadius: 999,
          boxShadow: thick ? '0 0 14px rgba(255,122,89,0.45)' : undefined,
          transition: 'width 0.18s ease',
        }}
      />
    </div>
  );
}
