import { act, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { App } from './App';
import { setHostPort } from './host';
import { UserProvider } from './session/UserProvider';
import { deferred, FakeHost } from './test/fakeHost';
import type { Session } from './types';

const session: Session = {
  user: { email: 'ana@example.org', display_name: 'Ana', email_verified: true, twofa_enabled: false },
  source: 'simulated',
  api_base: 'http://127.0.0.1:9/api/v1',
};

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  host.on('platform_app_version', () => '0.1.0');
  setHostPort(host);
});
afterEach(() => setHostPort(null));

function mount() {
  return render(
    <StrictMode>
      <UserProvider>
        <App />
      </UserProvider>
    </StrictMode>,
  );
}

describe('App', () => {
  it('shows an empty root while loading, then the sign-in screen and never Home when signed out', async () => {
    const current = deferred<Session | null>();
    host.on('user_current', () => current.promise);
    const { container } = mount();
    const root = container.querySelector('.app-root')!;
    expect(root).not.toBeNull();
    expect(root.childElementCount).toBe(0);

    await act(async () => current.resolve(null));
    expect(await screen.findByText('Sign in')).toBeTruthy();
    expect(screen.queryByText('Home')).toBeNull();
    await waitFor(() => expect(document.getElementById('app-version')!.textContent).toBe('0.1.0'));
  });

  it('shows Home with a stored session, and "—" when the version cannot be had', async () => {
    host.on('user_current', () => session);
    host.on('platform_app_version', () => {
      throw 'Command platform_app_version not found';
    });
    mount();
    expect(await screen.findByText('Home')).toBeTruthy();
    expect(document.getElementById('app-version')!.textContent).toBe('—');
  });

  it('opens About on request, remembers one that came while loading, and listens only while mounted', async () => {
    const current = deferred<Session | null>();
    host.on('user_current', () => current.promise);
    const view = mount();
    await waitFor(() => expect(host.listenerCount('show-about-dialog')).toBe(1));

    act(() => host.emit('show-about-dialog'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => current.resolve(session));

    const dialog = await screen.findByRole('dialog', { name: 'About Vorn Studio' });
    expect(dialog.textContent).toContain('ana@example.org');

    act(() => host.emit('show-about-dialog'));
    expect(screen.getAllByRole('dialog')).toHaveLength(1);

    act(() => screen.getByRole('button', { name: 'Close' }).click());
    expect(screen.queryByRole('dialog')).toBeNull();

    view.unmount();
    expect(host.listenerCount('show-about-dialog')).toBe(0);
  });
});
