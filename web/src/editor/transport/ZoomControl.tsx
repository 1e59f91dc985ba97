import { shortcutText } from '../actions';
import type { Run } from '../actions';

export function ZoomControl({ pxPerSec, run }: { pxPerSec: number; run: Run }) {
  const round = { width: 28, height: 28, borderRadius: '50%', background: 'rgba(255, 255, 255, 0.06)', border: '1px solid var(--hairline)', color: 'var(--ink)', fontSize: 16, fontWeight: 700, lineHeight: 1, display: 'flex', alignItems: 'center', justifyContent: 'center' } as const;
  return (
    <div
      data-testid="zoom-control"
      style={{ position: 'absolute', right: 16, bottom: 16, zIndex: 20, display: 'flex', gap: 6, padding: '6px 8px', background: 'rgba(20, 20, 24, 0.85)', backdropFilter: 'blur(10px)', border: '1px solid var(--hairline-strong)', borderRadius: 999, boxShadow: '0 8px 24px rgba(0, 0, 0, 0.45)' }}
    >
      <button type="button" title={`Zoom out · ${shortcutText('zoomOut')}`} aria-label="Zoom out" style={round} onClick={() => run('zoomOut')}>−</button>
      <button type="button" data-testid="zoom-reset" title={`Reset zoom · ${shortcutText('zoomReset')}`} style={{ height: 28, minWidth: 64, padding: '0 10px', borderRadius: 999, color: 'var(--ink-muted)', fontSize: 11, fontWeight: 600, fontVariantNumeric: 'tabular-nums', letterSpacing: '0.04em' }} onClick={() => run('zoomReset')}>
        {pxPerSec} px/s
      </button>
      <button type="button" title={`Zoom in · ${shortcutText('zoomIn')}`} aria-label="Zoom in" style={round} onClick={() => run('zoomIn')}>+</button>
    </div>
  );
}
