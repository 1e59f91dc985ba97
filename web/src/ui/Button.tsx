import type { ButtonHTMLAttributes, CSSProperties } from 'react';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger';
export type ButtonSize = 'sm' | 'md' | 'lg';

export const buttonSizes: Record<ButtonSize, CSSProperties> = {
  sm: { height: 30, padding: '6px 14px', fontSize: 13 },
  md: { height: 38, padding: '10px 20px', fontSize: 14 },
  lg: { height: 48, padding: '14px 28px', fontSize: 15 },
};

const variants: Record<ButtonVariant, CSSProperties> = {
  primary: {
    background: 'var(--brand-grad)',
    color: '#1a0e0a',
    borderColor: 'transparent',
    boxShadow: '0 6px 22px rgba(255, 122, 89, 0.28)',
  },
  secondary: { background: 'rgba(255, 255, 255, 0.06)', color: 'var(--ink)', borderColor: 'var(--hairline)', boxShadow: 'none' },
  ghost: { background: 'transparent', color: 'var(--ink-muted)', borderColor: 'transparent', boxShadow: 'none' },
  danger: {
    background: 'rgba(255, 93, 93, 0.12)',
    color: 'var(--danger, #ff5d5d)',
    borderColor: 'rgba(255, 93, 93, 0.24)',
    boxShadow: 'none',
  },
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

/** The pill-shaped button of the page. */
export function Button({ variant = 'primary', size = 'md', style, disabled, type = 'button', children, ...rest }: ButtonProps) {
  // The variant's border colour goes into the one `border` shorthand, so a caller's `border`
  // replaces it whole (a later `borderColor` would win over it).
  const { borderColor, ...look } = variants[variant];
  return (
    <button
      {...rest}
      type={type}
      disabled={disabled}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 8,
        borderRadius: 9999,
        fontWeight: 600,
        whiteSpace: 'nowrap',
        border: `1px solid ${String(borderColor)}`,
        transition: 'transform 0.12s ease, opacity 0.12s ease, background 0.12s ease',
        opacity: disabled ? 0.5 : 1,
        cursor: disabled ? 'not-allowed' : 'pointer',
        ...buttonSizes[size],
        ...look,
        ...style,
      }}
    >
      {children}
    </button>
  );
}
