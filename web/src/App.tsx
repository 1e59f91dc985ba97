import { useCallback, useEffect, useMemo, useState } from 'react';
import { useHostEvent } from './host/useHostEvent';
import { createNavigate } from './navigation';
import type { Navigate } from './navigation';
import { useRoute } from './routes';
import type { Route } from './routes';
import { AboutDialog } from './screens/AboutDialog';
import { EditorPlaceholder } from './screens/editor/EditorPlaceholder';
import { StartScreen } from './screens/StartScreen';
import { useUser } from './session/UserProvider';

/**
 * One mounted screen. Its `navigate` lives as long as it does: a move asked
 * for by a screen that has been left (a late answer) does nothing.
 */
function ScreenHost({ route, navigate }: { route: Route; navigate: Navigate }) {
  const [alive] = useState(() => ({ current: true }));
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, [alive]);
  const own = useCallback<Navigate>(
    (next, opts) => (alive.current ? navigate(next, opts) : Promise.resolve(false)),
    [alive, navigate],
  );
  const back = (
    <button type="button" onClick={() => void own(route.from ?? { name: 'welcome' })} style={{ color: 'var(--ink-muted)' }}>
      Back
    </button>
  );
  switch (route.name) {
    case 'welcome':
      return <StartScreen title="Home" aboutEvents={0} />;
    case 'new-project':
      return <StartScreen title="New project" aboutEvents={0}>{back}</StartScreen>;
    case 'editor':
      return <EditorPlaceholder route={route} navigate={own} />;
    case 'settings':
      return <StartScreen title="Settings" aboutEvents={0}>{back}</StartScreen>;
    case 'email-verify':
      return <StartScreen title="Verify your email" aboutEvents={0}>{back}</StartScreen>;
    default:
      return null;
  }
}

export function App() {
  const { session, loading } = useUser();
  const { route, setRoute } = useRoute();
  const [aboutOpen, setAboutOpen] = useState(false);
  const navigate = useMemo(() => createNavigate(setRoute), [setRoute]);

  // Also while loading: the request is remembered and shown once loading ends.
  useHostEvent('show-about-dialog', () => setAboutOpen(true));
  const closeAbout = useCallback(() => setAboutOpen(false), []);

  if (loading) return <div className="app-root" />;

  const about = aboutOpen ? <AboutDialog onClose={closeAbout} /> : null;
  if (!session) {
    return (
      <div className="app-root">
        <StartScreen key="auth" title="Sign in" aboutEvents={0} />
        {about}
      </div>
    );
  }
  return (
    <div className="app-root">
      {/* Keyed by name: a screen starts afresh on every move to another screen. */}
      <ScreenHost key={route.name} route={route} navigate={navigate} />
      {about}
    </div>
  );
}
