import type { ReactNode } from 'react';
import { WEBSITE_URL, websiteHost } from '../config';
import { openUrl } from '../host';
import { useUser } from '../session/UserProvider';
import { Button } from '../ui/Button';
import { Logo, Wordmark } from '../ui/brand';
import { Modal } from '../ui/Modal';
import { useAppVersion } from './useAppVersion';

export interface AboutDialogProps {
  onClose: () => void;
}

export function AboutSection({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <div
      style={{
        background: 'rgba(255, 255, 255, 0.02)',
        border: '1px solid var(--hairline)',
        borderRadius: 12,
        padding: '12px 14px',
        marginBottom: 10,
      }}
    >
      {title ? (
        <div style={{ fontSize: 11, textTransform: 'uppercase', letterSpacing: '0.08em', color: 'var(--ink-faint)', marginBottom: 8 }}>
          {title}
        </div>
      ) : null}
      {children}
    </div>
  );
}

export function AboutRow({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12, padding: '5px 0', fontSize: 13 }}>
      <span style={{ color: 'var(--ink-muted)' }}>{label}</span>
      <span style={{ color: 'var(--ink)', textAlign: 'right' }}>{value}</span>
    </div>
  );
}

export function LinkButton({ children, onClick }: { children: ReactNode; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      style={{
        background: 'none',
        border: 'none',
        padding: 0,
        font: 'inherit',
        color: 'var(--brand, #ff7a59)',
        cursor: 'pointer',
        textDecoration: 'underline',
        textUnderlineOffset: 2,
      }}
    >
      {children}
    </button>
  );
}

/** The menu's About box: brand, version, web site, notice and, while signed in, the account. */
export function AboutDialog({ onClose }: AboutDialogProps) {
  const { session } = useUser();
  const version = useAppVersion();

  return (
    <Modal
      onClose={onClose}
      label="About Vorn Studio"
      width={460}
      maxWidth="92%"
      overlay="rgba(0, 0, 0, 0.55)"
      blur={8}
      zIndex={200}
      panelStyle={{ boxShadow: '0 30px 80px rgba(0, 0, 0, 0.55)' }}
    >
      <div style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 8, marginBottom: 18 }}>
        <Logo size={80} />
        <Wordmark size={28} />
      </div>
      <AboutSection>
        <AboutRow label="Version" value={version || '—'} />
        <AboutRow
          label="Website"
          value={
            <LinkButton
              onClick={() => {
                // Nothing waits for the browser, and a failure shows nothing.
                openUrl(WEBSITE_URL).catch(() => undefined);
              }}
            >
              {websiteHost()}
            </LinkButton>
          }
        />
        <AboutRow label="Copyright" value="© 2026 Vorn Studio. All rights reserved." />
      </AboutSection>
      {session ? (
        <AboutSection title="Account">
          <AboutRow label="Signed in as" value={session.user.email} />
        </AboutSection>
      ) : null}
      <Button variant="ghost" size="md" onClick={onClose} style={{ width: '100%', marginTop: 22 }}>
        Close
      </Button>
    </Modal>
  );
}
