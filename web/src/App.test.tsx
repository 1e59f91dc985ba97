import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from './host';
import { useLeaveGuard } from './navigation';
import type { Route } from './routes';
import { deferred, FakeHost } from './test/fakeHost';
import { makeProject, makeSession, mountApp, recentEntry } from './test/fixtures';
import type { Session } from './types';

// The route tests stand the placeholder in for the editor (the editor has its own
// tests); it registers the slow save flush the editor has, so moves can be seen
// to wait for it.
const flush = vi.hoisted(() => ({ current: null as null | (() => Promise<boolean>) }));
vi.mock('./editor/EditorScreen', async () => {
  const { EditorPlaceholder } = await import('./test/EditorPlaceholder');
  return {
    EditorScreen: (props: Parameters<typeof EditorPlaceholder>[0]) => {
      useLeaveGuard(flush.current);
      return EditorPlaceholder(props);
    },
  };
});

let host: FakeHost;
const project = makeProject('Ana & Ben');
const entry = recentEntry('Ana & Ben', '/home/u/Ana & Ben.vorn');

beforeEach(() => {
  flush.current = null;
  host = new FakeHost();
  host.on('platform_app_version', () => '0.1.0');
  host.on('platform_hwaccel', () => ({ platform: 'linux', preferred_encoder: 'auto', available: ['software'] }));
  host.on('recent_projects', () => [entry]);
  host.on('project_load', () => project);
  host.on('user_current', () => makeSession({ email_verified: false }));
  setHostPort(host);
});
afterEach(() => setHostPort(null));

async function openEditor(user: ReturnType<typeof userEvent.setup>) {
  await user.click(await screen.findByRole('button', { name: 'Ana & Ben' }));
  await screen.findByTestId('editor-project-path');
}

describe('App', () => {
  it('shows an empty root while loading, then sign-in and never Home when nobody is signed in', async () => {
    const current = deferred<Session | null>();
    host.on('user_current', () => current.promise);
    const { container } = mountApp();
    const root = container.querySelector('.app-root')!;
    expect(root.childElementCount).toBe(0);
    await act(async () => current.resolve(null));
    expect(await screen.findByRole('button', { name: 'Sign in' })).toBeTruthy();
    expect(screen.queryByText('Recent Projects')).toBeNull();
  });

  it('a failed session read counts as signed out, with no message', async () => {
    host.on('user_current', () => {
      throw 'io: unreadable';
    });
    mountApp();
    expect(await screen.findByRole('button', { name: 'Sign in' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('moves home → editor → settings → e-mail → settings → editor with the same project and path', async () => {
    const user = userEvent.setup({ delay: null });
    mountApp();
    await openEditor(user);
    expect(screen.getByTestId('editor-project-name').textContent).toBe('Ana & Ben');
    expect(screen.getByTestId('editor-event-line').textContent).toBe('wedding · 2026-06-01 · Ana & Ben');

    await user.click(screen.getByRole('button', { name: 'Settings' }));
    await user.click(await screen.findByRole('button', { name: 'Verify email' }));
    await user.click(await screen.findByRole('button', { name: 'Skip for now' }));
    await user.click(await screen.findByRole('button', { name: 'Done' }));

    expect((await screen.findByTestId('editor-project-path')).textContent).toBe('/home/u/Ana & Ben.vorn');
    expect(screen.getByTestId('editor-project-name').textContent).toBe('Ana & Ben');

    await user.click(screen.getByRole('button', { name: 'Back to projects' }));
    expect(await screen.findByText('Recent Projects')).toBeTruthy();
  });

  it.each<[string, string, string]>([
    ['Settings', 'Done', 'Recent Projects'],
    ['Verify', 'Skip for now', 'Recent Projects'],
    ['New Project', 'Cancel', 'Recent Projects'],
  ])('home "%s" and back through "%s"', async (go, back, landmark) => {
    const user = userEvent.setup({ delay: null });
    mountApp();
    await screen.findByRole('button', { name: 'Ana & Ben' });
    await user.click(screen.getByRole('button', { name: go }));
    await user.click(await screen.findByRole('button', { name: back }));
    expect(await screen.findByText(landmark)).toBeTruthy();
  });

  it('leaving the editor waits for its flush; sign-out from its settings then lands on sign-in and later on Home', async () => {
    const user = userEvent.setup({ delay: null });
    const slow = deferred<boolean>();
    const saved: string[] = [];
    flush.current = () => slow.promise.then((ok) => (saved.push('flushed'), ok));
    host.on('user_sign_out', () => null);
    mountApp();
    await openEditor(user);

    await user.click(screen.getByRole('button', { name: 'Settings' }));
    // Still the editor: its save has not finished.
    expect(screen.getByTestId('editor-project-path')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sign out' })).toBeNull();
    await act(async () => slow.resolve(true));
    expect(saved).toEqual(['flushed']);

    await user.click(await screen.findByRole('button', { name: 'Sign out' }));
    expect(await screen.findByRole('button', { name: 'Sign in' })).toBeTruthy();

    host.on('user_sign_in', () => ({ session: makeSession() }));
    await user.type(screen.getByLabelText('Email'), 'ana@example.org');
    await user.type(screen.getByLabelText('Password'), 'secret-pass');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(await screen.findByText('Recent Projects')).toBeTruthy();
  });

  it('an editor flush that fails keeps the editor on screen', async () => {
    const user = userEvent.setup({ delay: null });
    flush.current = async () => false;
    mountApp();
    await openEditor(user);
    await user.click(screen.getByRole('button', { name: 'Back to projects' }));
    await waitFor(() => expect(screen.getByTestId('editor-project-path')).toBeTruthy());
    expect(screen.queryByText('Recent Projects')).toBeNull();
  });

  it('a project answer that arrives after Home was left does not pull the user into the editor', async () => {
    const user = userEvent.setup({ delay: null });
    const late = deferred<unknown>();
    host.on('project_load', () => late.promise);
    mountApp();
    await user.click(await screen.findByRole('button', { name: 'Ana & Ben' }));
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    await screen.findByRole('button', { name: 'Done' });
    await act(async () => late.resolve(project));
    expect(screen.queryByTestId('editor-project-path')).toBeNull();
    expect(screen.getByRole('button', { name: 'Done' })).toBeTruthy();
  });

  it('About opens over sign-in without the Account section, over Home with it, once for two requests', async () => {
    const user = userEvent.setup({ delay: null });
    const current = deferred<Session | null>();
    host.on('user_current', () => current.promise);
    mountApp();
    await waitFor(() => expect(host.listenerCount('show-about-dialog')).toBe(1));
    act(() => host.emit('show-about-dialog'));
    await act(async () => current.resolve(null));
    const dialog = await screen.findByRole('dialog', { name: 'About Vorn Studio' });
    await waitFor(() => expect(dialog.textContent).toContain('0.1.0'));
    expect(dialog.textContent).not.toContain('Account');
    expect(within(dialog).getByRole('button', { name: 'vornstudio.com' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();

    host.on('user_sign_in', () => ({ session: makeSession() }));
    await user.type(screen.getByLabelText('Email'), 'ana@example.org');
    await user.type(screen.getByLabelText('Password'), 'pw{Enter}');
    await screen.findByText('Recent Projects');
    act(() => host.emit('show-about-dialog'));
    act(() => host.emit('show-about-dialog'));
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(screen.getByRole('dialog').textContent).toContain('Signed in asana@example.org');
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('the web site opened from About is the program\'s own address', async () => {
    const user = userEvent.setup({ delay: null });
    host.on('open_url', () => null);
    host.on('user_current', () => null);
    mountApp();
    await screen.findByRole('button', { name: 'Sign in' });
    act(() => host.emit('show-about-dialog'));
    await user.click(await screen.findByRole('button', { name: 'vornstudio.com' }));
    const calls = host.calls.filter((c) => c.kind === 'shell');
    expect(calls.at(-1)?.args).toMatchObject({ url: 'https://vornstudio.com' });
  });
});

export type { Route };
