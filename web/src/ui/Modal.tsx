import { useLayoutEffect, useRef, useState } from 'react';
import type { CSSProperties, ReactNode } from 'react';
import { isTopModal, pushModal, removeModal } from './modalStack';

export interface ModalProps {
  onClose: () => void;
  /** false: neither the backdrop nor Escape closes (a command is running). */
  canClose?: boolean;
  labelledBy?: string;
  label?: string;
  width?: number | string;
  children: ReactNode;
  /** "alertdialog" for a dialog that asks the user to acknowledge something. */
  role?: 'dialog' | 'alertdialog';
  /** Backdrop colour, blur and stacking order; the defaults fit most dialogs. */
  overlay?: string;
  blur?: number;
  zIndex?: number;
  maxWidth?: number | string;
  /** Merged last into the panel's style. */
  panelStyle?: CSSProperties;
}

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest('[inert]'));
}

/** The one dialog frame: backdrop, panel, focus kept inside while open. */
export function Modal({
  onClose,
  canClose,
  labelledBy,
  label,
  width = 460,
  children,
  role = 'dialog',
  overlay = 'rgba(0, 0, 0, 0.6)',
  blur = 8,
  zIndex = 100,
  maxWidth = '90%',
  panelStyle,
}: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [token] = useState(() => ({}));
  const pressedInside = useRef(false);
  // Read at event time so a re-render with new props is always honoured.
  const latest = useRef({ onClose, closable: canClose !== false });
  latest.current = { onClose, closable: canClose !== false };

  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    pushModal(token);
    const root = panel.current;
    if (root && !root.contains(document.activeElement)) {
      const first = root.querySelector<HTMLElement>('[autofocus], [data-autofocus]') ?? focusables(root)[0];
      (first ?? root).focus();
    }
    return () => {
      removeModal(token);
      // Give focus back to where it was, if that element is still on the page.
      if (before && before !== document.body && before.isConnected) before.focus();
    };
  }, [token]);

  // A layout effect: the keys work from the moment the dialog is on screen.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isTopModal(token)) return;
      const root = panel.current;
      if (!root) return;
      if (e.key === 'Escape') {
        // Not stopped: the screen behind may also react to Escape.
        if (latest.current.closable) latest.current.onClose();
        return;
      }
      if (e.key !== 'Tab') return;
      const items = focusables(root);
      if (items.length === 0) {
        e.preventDefault();
        root.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      const inside = active instanceof Node && root.contains(active);
      if (e.shiftKey && (active === first || active === root || !inside)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !inside)) {
        e.preventDefault();
        first.focus();
      }
    };
    // Focus that escapes by other means (a click on the page behind cannot
    // happen, but a programmatic focus can) is pulled back in.
    const onFocusIn = (e: FocusEvent) => {
      const root = panel.current;
      if (!root || !isTopModal(token)) return;
      if (e.target instanceof Node && !root.contains(e.target)) {
        (focusables(root)[0] ?? root).focus();
      }
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
    };
  }, [token]);

  return (
    <div
      data-modal-overlay=""
      onClick={(e) => {
        // A press that began inside the panel (a drag out of a field) is no backdrop click.
        const fromPanel = pressedInside.current;
        pressedInside.current = false;
        if (fromPanel || e.target !== e.currentTarget) return;
        if (latest.current.closable) latest.current.onClose();
      }}
      style={{
        position: 'fixed',
        inset: 0,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        zIndex,
      }}
    >
      {/* The blur sits on a layer of its own, not on the panel's parent: the web view draws no
          background pictures (the logo) inside an element that has a backdrop filter. */}
      <div
        aria-hidden="true"
        style={{
          position: 'absolute',
          inset: 0,
          background: overlay,
          backdropFilter: `blur(${blur}px)`,
          WebkitBackdropFilter: `blur(${blur}px)`,
          pointerEvents: 'none',
        }}
      />
      <div
        ref={panel}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-label={labelledBy ? undefined : label}
        tabIndex={-1}
        onMouseDown={() => {
          pressedInside.current = true;
        }}
        onClick={(e) => {
          pressedInside.current = false;
          e.stopPropagation();
        }}
        style={{
          width,
          maxWidth,
          background: 'var(--surface)',
          border: '1px solid var(--hairline)',
          borderRadius: 18,
          padding: 28,
          boxShadow: '0 30px 80px rgba(0, 0, 0, 0.5)',
          color: 'var(--ink)',
          outline: 'none',
          position: 'relative',
          ...panelStyle,
        }}
      >
        {children}
      </div>
    </div>
  );
}
