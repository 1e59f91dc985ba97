import { useCallback, useState } from 'react';
import type { ReactNode } from 'react';
import { useHostEvent } from './host/useHostEvent';
import { useRoute } from './routes';
import type { Navigate, Route } from './routes';
import { AboutDialog } from './screens/AboutDialog';
import { StartScreen } from './screens/StartScreen';
import { useUser } from './session/UserProvider';

/** The screen of a route; a route of no known name shows nothing. */
function routeScreen(route: Route, navigate: Navigate, aboutEvents: number): ReactNode {
  const back = (
    <button type="button" onClick={() => navigate(route.from ?? { name: 'welcome' })} style={{ color: 'var(--ink-muted)' }}>
      Back
    </button>
  );
  switch (route.name) {
    case 'welcome':
      return <StartScreen title="Home" aboutEvents={aboutEvents} />;
    case 'new-project':
      return <StartScreen title="New project" aboutEvents={aboutEvents}>{back}</StartScreen>;
    case 'editor':
      return <StartScreen title={route.project?.name ?? 'Editor'} aboutEvents={aboutEvents}>{back}</StartScreen>;
    case 'settings':
      return <StartScreen title="Settings" aboutEvents={aboutEvents}>{back}</StartScreen>;
    case 'email-verify':
      return <StartScreen title="Verify your email" aboutEvents={aboutEvents}>{back}</StartScreen>;
    default:
      return null;
  }
}

export function App() {
  const { session, loading } = useUser();
  const { route, setRoute } = useRoute();
  const [aboutOpen, setAboutOpen] = useState(false);
  const [aboutEvents, setAboutEvents] = useState(0);

  // Also while loading: the request is remembered and shown once loading ends.
  useHostEvent('show-about-dialog', () => {
    setAboutOpen(true);
    setAboutEvents((n) => n + 1);
  });
  const closeAbout = useCallback(() => setAboutOpen(false), []);

  if (loading) return <div className="app-root" />;

  const about = aboutOpen ? <AboutDialog onClose={closeAbout} /> : null;
  if (!session) {
    return (
      <div className="app-root">
        <StartScreen key="auth" title="Sign in" aboutEvents={aboutEvents} />
        {about}
      </div>
    );
  }
  return (
    <div className="app-root">
      {/* Keyed by name: a screen starts afresh on every move to another screen. */}
      <div key={route.name} style={{ display: 'contents' }}>
        {routeScreen(route, setRoute, aboutEvents)}
      </div>
      {about}
    </div>
  );
}
