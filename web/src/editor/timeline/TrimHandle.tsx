import { useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';

/** `height`: only that much of the edge from the top (the rest lies under the block it overlaps). */
export function TrimHandle({ side, title, onMouseDown, height }: { side: 'left' | 'right'; title: string; onMouseDown: (e: ReactMouseEvent) => void; height?: number }) {
  const [hover, setHover] = useState(false);
  const grad = hover
    ? side === 'left'
      ? 'linear-gradient(90deg, rgba(255,122,89,0.55) 0%, rgba(255,122,89,0) 100%)'
      : 'linear-gradient(90deg, rgba(255,122,89,0) 0%, rgba(255,122,89,0.55) 100%)'
    : side === 'left'
      ? 'linear-gradient(90deg, rgba(0,0,0,0.55) 0%, rgba(0,0,0,0) 100%)'
      : 'linear-gradient(90deg, rgba(0,0,0,0) 0%, rgba(0,0,0,0.55) 100%)';
  return (
    <div
      data-testid={`trim-${side}`}
      title={title}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onMouseDown={(e) => {
        e.stopPropagation();
        onMouseDown(e);
      }}
      style={{ position: 'absolute', top: 0, ...(height ? { height } : { bottom: 0 }), [side]: 0, width: hover ? 26 : 16, cursor: 'ew-resize', background: grad, borderRadius: side === 'left' ? '6px 0 0 6px' : '0 6px 6px 0', zIndex: 3, transition: 'width 0.12s ease, background 0.12s ease' }}
    >
      <div style={{ position: 'absolute', [side]: 3, top: '18%', bottom: '18%', width: hover ? 4 : 3, borderRadius: 2, background: hover ? 'var(--ink)' : 'rgba(255,255,255,0.85)', transition: 'all 0.12s' }} />
    </div>
  );
}
