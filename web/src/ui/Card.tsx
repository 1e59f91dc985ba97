import { useState } from 'react';
import type { CSSProperties, KeyboardEvent, MouseEvent, ReactNode } from 'react';

export interface CardProps {
  children?: ReactNode;
  style?: CSSProperties;
  padding?: number | string;
  onClick?: (e: MouseEvent<HTMLDivElement> | KeyboardEvent<HTMLDivElement>) => void;
  hoverable?: boolean;
  title?: string;
  'aria-label'?: string;
  'aria-disabled'?: boolean;
}

/**
 * A glassy panel; with `onClick` it is a button reachable by Tab, Enter and Space.
 * No backdrop blur: the web view then stops drawing background pictures (the logo) inside it.
 */
export function Card({ children, style, padding = 20, onClick, hoverable, title, ...aria }: CardProps) {
  const [hover, setHover] = useState(false);
  const clickable = onClick !== undefined;
  return (
    <div
      role={clickable ? 'button' : undefined}
      tabIndex={clickable ? 0 : undefined}
      title={title}
      aria-label={aria['aria-label']}
      aria-disabled={aria['aria-disabled']}
      onClick={onClick}
      onKeyDown={
        clickable
          ? (e) => {
              if (e.target !== e.currentTarget) return;
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                if (!e.repeat) onClick(e);
              }
            }
          : undefined
      }
      onMouseEnter={hoverable ? () => setHover(true) : undefined}
      onMouseLeave={hoverable ? () => setHover(false) : undefined}
      style={{
        background: 'rgba(255, 255, 255, 0.03)',
        border: `1px solid ${hoverable && hover ? 'var(--hairline-strong)' : 'var(--hairline)'}`,
        borderRadius: 16,
        padding,
        transition: 'border-color 0.15s ease, transform 0.12s ease',
        cursor: clickable ? 'pointer' : undefined,
        ...style,
      }}
    >
      {children}
    </div>
  );
}
