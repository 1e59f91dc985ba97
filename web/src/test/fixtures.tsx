// Shared fixtures of the screen tests: sessions, projects and a mounted App.
import { render } from '@testing-library/react';
import { StrictMode } from 'react';
import type { ReactNode } from 'react';
import { App } from '../App';
import { UserProvider } from '../session/UserProvider';
import type { Project, RecentProject, Session } from '../types';

export function makeSession(user: Partial<Session['user']> = {}, rest: Partial<Session> = {}): Session {
  return {
    user: { email: 'ana@example.org', display_name: 'Ana', email_verified: true, twofa_enabled: false, ...user },
    source: 'live',
    api_base: 'http://127.0.0.1:9/api/v1',
    ...rest,
  } as Session;
}

export function makeProject(name = 'Ana & Ben', over: Partial<Project> = {}): Project {
  return {
    schema_version: 1,
    id: `p-${name}`,
    name,
    event: { type: 'wedding', date: '2026-06-01', couple_or_principals: ['Ana', 'Ben'] },
    media_pool: [],
    timeline: { video_track: [], music_track: [], voiceover_track: [], fx_track: [] },
    settings: {} as Project['settings'],
    exports: [],
    created_at: '2026-06-01T10:00:00.000Z',
    updated_at: '2026-06-01T10:00:00.000Z',
    ...over,
  } as Project;
}

export function recentEntry(name: string, path = `/home/u/${name}.vorn`, event_date: string | null = '2026-06-01'): RecentProject {
  return { id: `id-${name}`, name, path, last_opened: '2026-06-02T10:00:00Z', event_date };
}

export function withUser(node: ReactNode) {
  return (
    <StrictMode>
      <UserProvider>{node}</UserProvider>
    </StrictMode>
  );
}

export function mountApp() {
  return render(withUser(<App />));
}
