import { useCallback, useEffect, useRef, useState } from 'react';
import { appApi } from '../../api/client';
import { BridgeImportDialog } from '../../bridge/BridgeImportDialog';
import { PullFinishedNotice } from '../../bridge/PullFinishedNotice';
import { openDialog } from '../../host';
import type { Navigate } from '../../navigation';
import { useUser } from '../../session/UserProvider';
import type { RecentProject } from '../../types';
import { BrandBackdrop, Logo, Wordmark } from '../../ui/brand';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { errorKind, errorText } from '../../ui/messages';
import { EmailVerifyBanner } from '../email-verify/EmailVerifyBanner';
import { singlePath, useAlive, VORN_FILTER } from '../common';
import { AutoVornButton } from './AutoVornButton';

export const NOTICE_KEY = 'vorn:notice';
export const SIGN_IN_NOTICE_MS = 4000;

/**
 * What a recent card that failed to open says. The core's sentence already
 * names the project when its kind says so (a missing file's names it too);
 * saying it twice ("Could not open "X": “X” is damaged…") helps nobody.
 */
export function openFailureText(entry: RecentProject, reason: unknown): string {
  const text = errorText(reason);
  const kind = errorKind(reason);
  const named = kind === 'project_file' || kind === 'file_missing';
  return named ? text : `Could not open "${entry.name}": ${text}`;
}

interface HomeError {
  text: string;
  /** A recent entry that failed to open but may still be there: offered for removal. */
  entry?: RecentProject;
}

function readNotice(): string | null {
  try {
    const text = window.sessionStorage.getItem(NOTICE_KEY);
    if (text === null || text === '') return null;
    window.sessionStorage.removeItem(NOTICE_KEY);
    return text;
  } catch {
    return null;
  }
}

export function HomeScreen({ onNavigate }: { onNavigate: Navigate }) {
  const { session } = useUser();
  const alive = useAlive();
  const [recent, setRecent] = useState<RecentProject[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<HomeError | null>(null);
  const [importOpen, setImportOpen] = useState(false);
  const [building, setBuilding] = useState(false);
  const [notice, setNotice] = useState<{ id: number; text: string } | null>(null);
  // One open at a time: a second request while one is pending is ignored.
  const opening = useRef(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const noticeSeq = useRef(0);

  // Each notice owns its clock: a timer hides only the notice it was set for.
  const showNotice = useCallback(
    (text: string | null, ms?: number) => {
      if (!alive.current) return;
      clearTimeout(noticeTimer.current);
      if (text === null) {
        setNotice(null);
        return;
      }
      const id = ++noticeSeq.current;
      setNotice({ id, text });
      if (ms !== undefined) {
        noticeTimer.current = setTimeout(() => setNotice((n) => (n && n.id === id ? null : n)), ms);
      }
    },
    [alive],
  );

  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  useEffect(() => {
    let live = true;
    appApi.recentProjects().then(
      (list) => {
        if (!live) return;
        setRecent(Array.isArray(list) ? list : []);
        setLoading(false);
      },
      (e) => {
        if (!live) return;
        setError({ text: errorText(e) });
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  // Read once; kept so a re-run of the effect (strict mode) shows it again with a fresh clock.
  const signInNotice = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (signInNotice.current === undefined) signInNotice.current = readNotice();
    if (signInNotice.current !== null) showNotice(signInNotice.current, SIGN_IN_NOTICE_MS);
  }, [showNotice]);

  const locked = building;

  /** Runs one open at a time; false when another was already under way. */
  const exclusive = async (work: () => Promise<void>) => {
    if (opening.current || locked) return;
    opening.current = true;
    try {
      await work();
    } finally {
      opening.current = false;
    }
  };

  const openFile = () =>
    exclusive(async () => {
      let path: string | null;
      try {
        path = singlePath(await openDialog({ multiple: false, filters: VORN_FILTER }));
      } catch (e) {
        if (alive.current) setError({ text: errorText(e) });
        return;
      }
      if (!path || !alive.current) return;
      try {
        const project = await appApi.loadProject(path);
        if (alive.current) await onNavigate({ name: 'editor', project, path });
      } catch (e) {
        if (alive.current) setError({ text: errorText(e) });
      }
    });

  const openRecent = (entry: RecentProject) =>
    exclusive(async () => {
      try {
        const project = await appApi.loadProject(entry.path);
        if (alive.current) await onNavigate({ name: 'editor', project, path: entry.path });
        return;
      } catch (e) {
        if (!alive.current) return;
        const text = openFailureText(entry, e);
        if (errorKind(e) !== 'file_missing') {
          // A newer file or a passing read error: the entry may well open later.
          setError({ text, entry });
          return;
        }
        setError({ text });
        try {
          const rest = await appApi.recentProjectsRemove(entry.id);
          if (alive.current && Array.isArray(rest)) setRecent(rest);
        } catch {
          // The entry stays in the stored list; the open failure is what is shown.
        }
      }
    });

  const removeEntry = async (entry: RecentProject) => {
    try {
      const rest = await appApi.recentProjectsRemove(entry.id);
      if (!alive.current) return;
      if (Array.isArray(rest)) setRecent(rest);
      setError(null);
    } catch (e) {
      if (alive.current) setError({ text: errorText(e), entry });
    }
  };

  // The import dialog shows a failed open itself, so the error travels back to it.
  const onImported = async (path: string): Promise<void> => {
    if (opening.current) return;
    opening.current = true;
    try {
      const project = await appApi.loadProject(path);
      if (!alive.current) return;
      const moved = await onNavigate({ name: 'editor', project, path });
      if (moved && alive.current) setImportOpen(false);
    } finally {
      opening.current = false;
    }
  };

  // A pull may have listed a new project: read the list again when the dialog closes, and when a
  // pull left running ends.
  const reloadRecent = useCallback(() => {
    appApi.recentProjects().then(
      (list) => {
        if (alive.current && Array.isArray(list)) setRecent(list);
      },
      () => {
        // The grid keeps what it shows.
      },
    );
  }, [alive]);
  const closeImport = () => {
    setImportOpen(false);
    reloadRecent();
  };

  return (
    <BrandBackdrop>
      {/* The whole page scrolls: at small sizes (and with the banner) the grid would otherwise be
          squeezed to nothing below the welcome block. */}
      <div
        data-testid="home-scroll"
        style={{ height: '100%', overflowY: 'auto', display: 'flex', flexDirection: 'column', padding: '48px 64px 32px' }}
      >
        <header style={{ display: 'flex', alignItems: 'center', gap: 14 }}>
          <Logo size={44} />
          <Wordmark size={26} />
          <div style={{ flex: 1 }} />
          {session ? (
            <span data-testid="home-user-name" style={{ fontSize: 12, color: 'var(--ink-muted)' }}>
              {session.user.display_name}
            </span>
          ) : null}
          <Button
            variant="ghost"
            size="sm"
            disabled={locked}
            onClick={() => void onNavigate({ name: 'settings', from: { name: 'welcome' } })}
          >
            Settings
          </Button>
        </header>

        <div style={{ marginTop: 24, maxWidth: 720 }}>
          <EmailVerifyBanner
            disabled={locked}
            onVerify={() => void onNavigate({ name: 'email-verify', from: { name: 'welcome' } })}
          />
        </div>

        {/* The gaps give way on short windows so that a row of recent cards still shows. */}
        <section style={{ marginTop: 'clamp(28px, 5vh, 56px)' }}>
          <h1
            style={{
              fontFamily: "'Playfair Display', serif",
              fontStyle: 'italic',
              fontSize: 52,
              lineHeight: 1.05,
              letterSpacing: '-0.02em',
              color: 'var(--ink)',
              fontWeight: 500,
              maxWidth: 720,
            }}
          >
            From{' '}
            <span
              style={{
                background: 'var(--brand-grad)',
                WebkitBackgroundClip: 'text',
                backgroundClip: 'text',
                WebkitTextFillColor: 'transparent',
                color: 'transparent',
              }}
            >
              raw footage
            </span>{' '}
            to a polished Vorn.
          </h1>
          <p style={{ margin: '18px 0 0', fontSize: 17, lineHeight: 1.55, maxWidth: 560, color: 'var(--ink-muted)' }}>
            The professional companion to Vorn Studio mobile. Drop your event media, sequence, score, polish — render
            same-day on your machine.
          </p>
          <div style={{ display: 'flex', gap: 12, flexWrap: 'wrap', marginTop: 32 }}>
            <Button size="lg" disabled={locked} onClick={() => void onNavigate({ name: 'new-project' })}>
              New Project
            </Button>
            <Button size="lg" variant="secondary" disabled={locked} onClick={() => void openFile()}>
              Open Project…
            </Button>
            <Button
              size="lg"
              variant="secondary"
              disabled={locked}
              title="Pull every clip, photo, and bed from a mobile event into a fresh project."
              onClick={() => setImportOpen(true)}
            >
              Import from Mobile Event…
            </Button>
            <AutoVornButton onNavigate={onNavigate} onNotice={showNotice} onBusyChange={setBuilding} />
          </div>
        </section>

        <section style={{ marginTop: 'clamp(32px, 6vh, 64px)', flex: '1 0 auto', display: 'flex', flexDirection: 'column' }}>
          <h2
            style={{
              fontSize: 13,
              fontWeight: 600,
              letterSpacing: '0.08em',
              textTransform: 'uppercase',
              color: 'var(--ink-faint)',
              marginBottom: 16,
            }}
          >
            Recent Projects
          </h2>
          {error ? (
            <Card
              padding="12px 16px"
              style={{
                border: '1px solid rgba(255,93,93,0.32)',
                marginBottom: 12,
                maxWidth: 720,
                display: 'flex',
                alignItems: 'center',
                gap: 12,
              }}
            >
              <div role="alert" data-testid="home-error" style={{ flex: 1, color: 'var(--danger, #ff5d5d)', fontSize: 13, whiteSpace: 'pre-wrap' }}>
                {error.text}
              </div>
              {error.entry ? (
                <Button variant="secondary" size="sm" disabled={locked} onClick={() => void removeEntry(error.entry!)}>
                  Remove from list
                </Button>
              ) : null}
            </Card>
          ) : null}
          {loading ? (
            <div style={{ color: 'var(--ink-faint)' }}>Loading…</div>
          ) : recent.length === 0 ? (
            error ? null : (
              <Card padding={24} style={{ maxWidth: 720 }}>
                <div style={{ color: 'var(--ink-muted)' }}>
                  No projects yet. Start one — drop in your event media and the editor will probe, proxy, and lay out a
                  timeline.
                </div>
              </Card>
            )
          ) : (
            <div
              data-testid="recent-grid"
              style={{
                display: 'grid',
                gridTemplateColumns: 'repeat(auto-fill, minmax(280px, 1fr))',
                gap: 12,
                padding: '0 8px 8px 0',
                alignContent: 'start',
              }}
            >
              {recent.map((entry) => (
                <Card
                  key={entry.id}
                  hoverable
                  padding={16}
                  aria-label={entry.name}
                  aria-disabled={locked || undefined}
                  onClick={() => void openRecent(entry)}
                  style={{ display: 'flex', flexDirection: 'column', gap: 6, minWidth: 0 }}
                >
                  <div style={{ fontSize: 15, fontWeight: 600, whiteSpace: 'pre', overflow: 'hidden', textOverflow: 'ellipsis' }}>
                    {entry.name}
                  </div>
                  <div style={{ fontSize: 12, color: 'var(--ink-faint)' }}>{entry.event_date ?? '—'}</div>
                  <div
                    title={entry.path}
                    style={{
                      fontSize: 11,
                      fontFamily: 'ui-monospace, SFMono-Regular, Menlo, monospace',
                      color: 'var(--ink-faint)',
                      // "pre": a name's double spaces are part of the file name.
                      whiteSpace: 'pre',
                      overflow: 'hidden',
                      textOverflow: 'ellipsis',
                    }}
                  >
                    {entry.path}
                  </div>
                </Card>
              ))}
            </div>
          )}
        </section>
      </div>

      {notice ? (
        <div
          role="status"
          aria-live="polite"
          data-testid="home-notice"
          style={{
            position: 'fixed',
            top: 24,
            left: '50%',
            transform: 'translateX(-50%)',
            zIndex: 150,
            maxWidth: '80%',
            background: 'rgba(20, 20, 24, 0.92)',
            border: '1px solid var(--hairline)',
            borderRadius: 12,
            padding: '10px 16px',
            fontSize: 13,
            color: 'var(--ink)',
            boxShadow: '0 12px 32px rgba(0,0,0,0.45)',
            whiteSpace: 'pre-wrap',
          }}
        >
          {notice.text}
        </div>
      ) : null}

      {importOpen ? <BridgeImportDialog onClose={closeImport} onImported={onImported} /> : null}
      <PullFinishedNotice watching={importOpen} onOpen={onImported} onEnded={reloadRecent} />
    </BrandBackdrop>
  );
}
