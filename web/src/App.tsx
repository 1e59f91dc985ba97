import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useHostEvent } from './host/useHostEvent';
import { useMenuEdit } from './menuEdit';
import { RestartNotice, usePageProject, usePageRestart } from './pageRestart';
import { createNavigate } from './navigation';
import type { Navigate } from './navigation';
import { START_ROUTE, useRoute } from './routes';
import type { Route } from './routes';
import { AboutDialog } from './screens/AboutDialog';
import { AuthScreen } from './screens/auth/AuthScreen';
import { EditorScreen } from './editor/EditorScreen';
import { EmailVerifyScreen } from './screens/email-verify/EmailVerifyScreen';
import { HomeScreen } from './screens/home/HomeScreen';
import { NewProjectScreen } from './screens/new-project/NewProjectScreen';
import { SettingsScreen } from './screens/settings/SettingsScreen';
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
  switch (route.name) {
    case 'welcome':
      return <HomeScreen onNavigate={own} />;
    case 'new-project':
      return <NewProjectScreen onNavigate={own} />;
    case 'editor':
      return <EditorScreen route={route} navigate={own} />;
    case 'settings':
      return <SettingsScreen from={route.from} onNavigate={own} />;
    case 'email-verify':
      return <EmailVerifyScreen onDone={() => void own(route.from ?? START_ROUTE)} />;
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
  useMenuEdit();
  const closeAbout = useCallback(() => setAboutOpen(false), []);

  // After a sign-out the next sign-in starts at home, whichever screen signed out.
  const signedIn = session !== null;
  const wasSignedIn = useRef(signedIn);
  useEffect(() => {
    if (wasSignedIn.current && !signedIn) setRoute(START_ROUTE);
    wasSignedIn.current = signedIn;
  }, [signedIn, setRoute]);

  const [restartNotice, closeRestartNotice] = usePageRestart(signedIn && !loading, setRoute);
  usePageProject(route, signedIn);

  if (loading) return <div className="app-root" />;

  const about = aboutOpen ? <AboutDialog onClose={closeAbout} /> : null;
  if (!session) {
    return (
      <div className="app-root">
        <AuthScreen />
        {about}
      </div>
    );
  }
  return (
    <div className="app-root">
      {/* Keyed by name: a screen starts afresh on every move to another screen. */}
      <ScreenHost key={route.name} route={route} navigate={navigate} />
      {restartNotice ? <RestartNotice text={restartNotice} onClose={closeRestartNotice} /> : null}
      {about}
    </div>
  );
}
