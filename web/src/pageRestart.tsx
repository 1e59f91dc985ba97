// When the web process behind the page ends (the system's memory killer, a crash) the window
// loads the page again. The page before had the open project in memory only between saves; the
// new one opens it as its last save left it and tells the user what happened. The shell learns
// which project is open from every route change.

import { useEffect, useRef, useState } from 'react';
import { appApi } from './api/client';
import { shell } from './host';
import type { Route, SetRoute } from './routes';
import { fileBaseName } from './util';

interface Restarted {
  reason: string;
  project: string | null;
  /** It ended again soon after the last reload: the project is left closed. */
  again?: boolean;
}

const WHY: Record<string, string> = {
  memory: 'The window ran out of memory and was loaded again.',
  crashed: "The window's page crashed and was loaded again.",
};

type Reopened = { name: string } | { file: string; error: string } | { file: string; again: true };

/** What the user is told after the page was loaded again. */
export function restartSentence(reason: string, reopened: Reopened | null): string {
  const why = WHY[reason] ?? "The window's page stopped and was loaded again.";
  if (!reopened) return why;
  if ('name' in reopened) return `${why} “${reopened.name}” is open again as it was last saved.`;
  if ('again' in reopened) return `${why} It stopped again soon after it was loaded, so “${reopened.file}” is left closed; open it from Home when you are ready.`;
  return `${why} “${reopened.file}” could not be opened again: ${reopened.error}`;
}

/** Tells the shell the project the editor has open, on every route change. */
export function usePageProject(route: Route, signedIn: boolean) {
  const path = signedIn && route.name === 'editor' ? (route.path ?? '') : '';
  useEffect(() => {
    shell('page_project', { path }).catch(() => {});
  }, [path]);
}

/**
 * Once signed in, asks the shell whether this page replaces one whose process ended; if so,
 * reopens the project that one had open and answers the sentence for the user.
 */
export function usePageRestart(signedIn: boolean, setRoute: SetRoute): [string | null, () => void] {
  const [notice, setNotice] = useState<string | null>(null);
  const asked = useRef(false);
  useEffect(() => {
    if (!signedIn || asked.current) return;
    asked.current = true;
    shell<Restarted | null>('page_restarted')
      .then(async (r) => {
        if (!r) return;
        if (!r.project) return setNotice(restartSentence(r.reason, null));
        const path = r.project;
        if (r.again) return setNotice(restartSentence(r.reason, { file: fileBaseName(path), again: true }));
        try {
          const project = await appApi.loadProject(path);
          setRoute({ name: 'editor', project, path });
          setNotice(restartSentence(r.reason, { name: project.name }));
        } catch (e) {
          setNotice(restartSentence(r.reason, { file: fileBaseName(path), error: String(e) }));
        }
      })
      .catch(() => {});
  }, [signedIn, setRoute]);
  return [notice, () => setNotice(null)];
}

export function RestartNotice({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <div
      role="alert"
      data-testid="page-restarted"
      style={{ position: 'fixed', top: 12, left: '50%', transform: 'translateX(-50%)', zIndex: 1000, maxWidth: 560, display: 'flex', gap: 12, alignItems: 'flex-start', padding: '10px 14px', borderRadius: 10, background: 'rgba(20,20,24,0.96)', border: '1px solid var(--hairline)', color: 'var(--ink)', fontSize: 13, boxShadow: '0 8px 24px rgba(0,0,0,0.45)' }}
    >
      <span style={{ flex: 1 }}>{text}</span>
      <button type="button" aria-label="Dismiss" onClick={onClose} style={{ background: 'none', border: 'none', color: 'var(--ink-muted)', cursor: 'pointer', fontSize: 14 }}>
        ×
      </button>
    </div>
  );
}
