import type { CSSProperties, ReactNode } from 'react';

/** The square emblem, cut out of the logo picture. */
export function Logo({ size = 40, style }: { size?: number; style?: CSSProperties }) {
  return (
    <div
      role="img"
      aria-label="Vorn Studio"
      style={{
        width: size,
        height: size,
        flexShrink: 0,
        backgroundImage: 'url(/vorn-studio-logo-2026.png)',
        backgroundRepeat: 'no-repeat',
        backgroundSize: `${1.83 * size}px ${1.46 * size}px`,
        backgroundPosition: `${-0.405 * size}px ${-0.071 * size}px`,
        ...style,
      }}
    />
  );
}

export function Wordmark({ size = 28, style }: { size?: number; style?: CSSProperties }) {
  return (
    <div
      style={{
        fontFamily: "'Playfair Display', serif",
        fontWeight: 700,
        fontSize: size,
        letterSpacing: '-0.02em',
        lineHeight: 1,
        color: 'var(--ink)',
        whiteSpace: 'nowrap',
        ...style,
      }}
    >
      Vorn{' '}
      <span
        style={{
          fontStyle: 'italic',
          background: 'var(--brand-grad)',
          WebkitBackgroundClip: 'text',
          backgroundClip: 'text',
          WebkitTextFillColor: 'transparent',
          color: 'transparent',
        }}
      >
        Studio
      </span>
    </div>
  );
}

const glow: CSSProperties = { position: 'absolute', pointerEvents: 'none' };

/** The dark backdrop with two soft glows that stand-alone screens sit on. */
export function BrandBackdrop({ children, style }: { children?: ReactNode; style?: CSSProperties }) {
  return (
    <div style={{ position: 'relative', width: '100%', height: '100%', overflow: 'hidden', background: 'var(--bg)', ...style }}>
      <div
        aria-hidden="true"
        style={{
          ...glow,
          top: '-20%',
          left: '-10%',
          width: '70%',
          height: '80%',
          background: 'radial-gradient(ellipse at center, rgba(232, 184, 107, 0.22) 0%, rgba(232, 184, 107, 0) 70%)',
          filter: 'blur(40px)',
        }}
      />
      <div
        aria-hidden="true"
        style={{
          ...glow,
          bottom: '-25%',
          right: '-15%',
          width: '75%',
          height: '85%',
          background: 'radial-gradient(ellipse at center, rgba(255, 122, 89, 0.20) 0%, rgba(255, 122, 89, 0) 70%)',
          filter: 'blur(50px)',
        }}
      />
      <div style={{ position: 'relative', width: '100%', height: '100%' }}>{children}</div>
    </div>
  );
}
