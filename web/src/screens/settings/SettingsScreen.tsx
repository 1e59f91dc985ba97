import { useEffect, useState } from 'react';
import { appApi } from '../../api/client';
import { WEBSITE_URL, websiteHost } from '../../config';
import { openUrl } from '../../host';
import type { Navigate } from '../../navigation';
import type { Route } from '../../routes';
import { useUser } from '../../session/UserProvider';
import type { HwaccelReport } from '../../types';
import { BrandBackdrop, Logo } from '../../ui/brand';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { errorText, serverFailureText } from '../../ui/messages';
import { useAlive } from '../common';
import { InfoRow, mono, Note, SectionTitle } from './parts';
import { TwoFactorSettings } from './TwoFactorSettings';

type TestState = { kind: 'idle' } | { kind: 'running' } | { kind: 'ok'; base: string } | { kind: 'err'; text: string };

export function TestConnectionButton() {
  const alive = useAlive();
  const [state, setState] = useState<TestState>({ kind: 'idle' });
  const run = async () => {
    if (state.kind === 'running') return;
    setState({ kind: 'running' });
    try {
      const base = await appApi.userTestConnection();
      if (alive.current) setState({ kind: 'ok', base: String(base) });
    } catch (e) {
      if (alive.current) setState({ kind: 'err', text: serverFailureText(e) });
    }
  };
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 8, marginTop: 12, alignItems: 'flex-start' }}>
      <Button variant="secondary" size="sm" disabled={state.kind === 'running'} onClick={() => void run()}>
        {state.kind === 'running' ? 'Testing…' : 'Test connection'}
      </Button>
      {state.kind === 'ok' ? (
        <div role="status" style={{ fontSize: 12, color: 'var(--good, #7fd49b)' }}>
          ✓ Reached {state.base}
        </div>
      ) : null}
      {state.kind === 'err' ? (
        <div role="alert" style={{ fontSize: 12, color: 'var(--danger, #ff5d5d)', whiteSpace: 'pre-wrap' }}>
          {state.text}
        </div>
      ) : null}
    </div>
  );
}

const DATA_DIR = '~/.local/share/com.vornstudio.desktop';

export const HW_NOTE =
  'Listed are the encoders that passed a short trial encode with your ffmpeg. Renders encode in software for now, whatever is listed.';

export function SettingsScreen({ from, onNavigate }: { from?: Route; onNavigate: Navigate }) {
  const { session, signOut } = useUser();
  const alive = useAlive();
  const [hw, setHw] = useState<HwaccelReport | null>(null);
  const [version, setVersion] = useState('');
  const [signingOut, setSigningOut] = useState(false);
  const [signOutError, setSignOutError] = useState<string | null>(null);
  const back: Route = from ?? { name: 'welcome' };

  useEffect(() => {
    let live = true;
    appApi.hwaccel().then(
      (r) => {
        if (live && r && typeof r === 'object') setHw(r);
      },
      () => undefined,
    );
    appApi.appVersion().then(
      (v) => {
        if (live && typeof v === 'string') setVersion(v);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const doSignOut = async () => {
    if (signingOut) return;
    setSigningOut(true);
    setSignOutError(null);
    try {
      await signOut();
      // The page shows sign-in at once; the route is reset for the next sign-in.
      await onNavigate({ name: 'welcome' }, { force: true });
    } catch (e) {
      if (alive.current) setSignOutError(errorText(e));
    } finally {
      if (alive.current) setSigningOut(false);
    }
  };

  const host = websiteHost();
  const live = session?.source === 'live';

  return (
    <BrandBackdrop>
      <div style={{ height: '100%', display: 'flex', flexDirection: 'column', padding: '32px 64px' }}>
        <header style={{ display: 'flex', alignItems: 'center', gap: 12, marginBottom: 24 }}>
          <Logo size={36} />
          <h1 style={{ fontFamily: "'Playfair Display', serif", fontStyle: 'italic', fontSize: 28, fontWeight: 500 }}>Settings</h1>
          <div style={{ flex: 1 }} />
          <Button variant="secondary" size="sm" onClick={() => void onNavigate(back)}>
            Done
          </Button>
        </header>
        <div
          style={{
            display: 'grid',
            gridTemplateColumns: 'repeat(auto-fill, minmax(360px, 1fr))',
            gap: 16,
            overflowY: 'auto',
            alignContent: 'start',
            flex: 1,
            minHeight: 0,
            paddingRight: 4,
          }}
        >
          <Card>
            <SectionTitle>Account</SectionTitle>
            {session ? (
              <>
                <InfoRow label="Signed in as" value={session.user.display_name} />
                <InfoRow label="Email" value={session.user.email} />
                <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginTop: 12 }}>
                  <div style={{ flex: 1 }} />
                  <Button variant="danger" size="sm" disabled={signingOut} onClick={() => void doSignOut()}>
                    {signingOut ? 'Signing out…' : 'Sign out'}
                  </Button>
                </div>
                {signOutError !== null ? (
                  <div role="alert" style={{ marginTop: 10, fontSize: 12, color: 'var(--danger, #ff5d5d)', whiteSpace: 'pre-wrap' }}>
                    {signOutError}
                  </div>
                ) : null}
              </>
            ) : (
              <InfoRow label="Status" value="Not signed in" />
            )}
          </Card>
          {session ? (
            <Card>
              <SectionTitle>Security</SectionTitle>
              <TwoFactorSettings onVerify={() => void onNavigate({ name: 'email-verify', from: { name: 'settings', from: back } })} />
            </Card>
          ) : null}
          <Card>
            <SectionTitle>Hardware encoder</SectionTitle>
            {hw ? (
              <>
                <InfoRow label="Platform" value={hw.platform} />
                <InfoRow label="Preferred" value={hw.preferred_encoder} />
                <InfoRow label="Available" value={(hw.available ?? []).join(', ')} />
              </>
            ) : (
              <InfoRow label="Detecting…" value="—" />
            )}
            <Note>{HW_NOTE}</Note>
          </Card>
          <Card>
            <SectionTitle>Cache &amp; paths</SectionTitle>
            <InfoRow label="Project media" value={<span style={mono}>NAME.media beside NAME.vorn</span>} />
            <InfoRow label="Data folder" value={<span style={mono} title="Under $XDG_DATA_HOME when it is set">{DATA_DIR}</span>} />
            <InfoRow label="Music cache" value="music/ in the data folder, or VORN_MUSIC_CACHE" />
            <InfoRow label="Recent projects" value="recent_projects.json in the data folder" />
            <Note>
              The renderer uses your system `ffmpeg`. Set `VORN_FFMPEG` and `VORN_FFPROBE` to override the binaries.
            </Note>
          </Card>
          <Card>
            <SectionTitle>Backend</SectionTitle>
            {session ? (
              <>
                <InfoRow label="API base" value={session.api_base ? session.api_base : '—'} />
                <InfoRow label="Session" value={session.source} />
                <InfoRow label="Bearer token" value={live ? 'Held by the native core; never shown to the page' : '—'} />
              </>
            ) : null}
            <TestConnectionButton />
            <Note>
              Override the base URL with the <span style={mono}>VORN_API_BASE</span> environment variable (handy for staging or a
              local backend).
            </Note>
          </Card>
          <Card>
            <SectionTitle>About</SectionTitle>
            <InfoRow label="Version" value={version || '—'} />
            <InfoRow
              label="Website"
              value={
                <button
                  type="button"
                  title={`Open ${host} in your browser`}
                  onClick={() => {
                    openUrl(WEBSITE_URL).catch(() => undefined);
                  }}
                  style={{
                    background: 'none',
                    border: 'none',
                    padding: 0,
                    margin: 0,
                    font: 'inherit',
                    color: 'var(--brand, #ff7a59)',
                    textDecoration: 'underline',
                    textUnderlineOffset: 2,
                    cursor: 'pointer',
                  }}
                >
                  {host}
                </button>
              }
            />
            <Note>Companion to Vorn Studio mobile. Local rendering on your machine — no upload caps, no per-export cost.</Note>
          </Card>
        </div>
      </div>
    </BrandBackdrop>
  );
}
