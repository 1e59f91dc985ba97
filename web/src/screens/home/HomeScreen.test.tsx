import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreError, setHostPort } from '../../host';
import type { Navigate } from '../../navigation';
import { deferred, FakeHost } from '../../test/fakeHost';
import { makeProject, makeSession, recentEntry, withUser } from '../../test/fixtures';
import { HomeScreen, NOTICE_KEY } from './HomeScreen';

let host: FakeHost;
let navigate: ReturnType<typeof vi.fn<Navigate>>;
const ana = recentEntry('Ana & Ben', '/home/u/ana.vorn');
const zoe = recentEntry('Zoë', '/home/u/zoe.vorn', null);

beforeEach(() => {
  host = new FakeHost();
  host.on('user_current', () => makeSession());
  host.on('recent_projects', () => [ana, zoe]);
  navigate = vi.fn<Navigate>(async () => true);
  setHostPort(host);
  window.sessionStorage.clear();
});
afterEach(() => {
  setHostPort(null);
  vi.useRealTimers();
});

function mount() {
  return render(withUser(<HomeScreen onNavigate={navigate} />));
}

const setup = () => userEvent.setup({ delay: null, advanceTimers: vi.advanceTimersByTime });

describe('HomeScreen recent projects', () => {
  it('lists entries with "—" for a missing date; an empty list shows the "No projects yet" card', async () => {
    const view = mount();
    const card = await screen.findByRole('button', { name: 'Zoë' });
    expect(card.textContent).toContain('—');
    expect(card.textContent).toContain('/home/u/zoe.vorn');
    view.unmount();
    host.on('recent_projects', () => []);
    mount();
    expect(await screen.findByText(/^No projects yet\. Start one/)).toBeTruthy();
  });

  it('opens a card on click and on Enter with the loaded project and its path', async () => {
    const user = setup();
    const project = makeProject('Ana & Ben');
    host.on('project_load', () => project);
    mount();
    await user.click(await screen.findByRole('button', { name: 'Ana & Ben' }));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'editor', project, path: '/home/u/ana.vorn' }));
    expect(host.callsOf('project_load')[0].args).toEqual({ path: '/home/u/ana.vorn' });
    screen.getByRole('button', { name: 'Zoë' }).focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(host.callsOf('project_load')[1]?.args).toEqual({ path: '/home/u/zoe.vorn' }));
  });

  const gone = '“ana” is no longer in “/home/u” — it may have been moved, renamed or deleted (io: No such file or directory (os error 2))';
  // What the card says and whether the entry goes follow the failure's kind alone, never its words.
  it.each([
    ['a missing file is dropped from the list', new CoreError(gone, 'file_missing'), gone, true],
    ['a newer file is kept and offered for removal', 'schema mismatch: expected <= 1, got 2', 'Could not open "Ana & Ben": schema mismatch: expected <= 1, got 2', false],
    ['a passing read error is kept', 'io: Input/output error (os error 5)', 'Could not open "Ana & Ben": io: Input/output error (os error 5)', false],
    ['"os error 2" without the kind is kept', new CoreError(gone), `Could not open "Ana & Ben": ${gone}`, false],
  ])('%s; the grid stays', async (_what, reason, shown, removed) => {
    const user = setup();
    host.on('project_load', () => {
      throw reason;
    });
    host.on('recent_projects_remove', () => [zoe]);
    mount();
    await user.click(await screen.findByRole('button', { name: 'Ana & Ben' }));
    const error = await screen.findByTestId('home-error');
    expect(error.textContent).toBe(shown);
    expect(screen.getByRole('button', { name: 'Zoë' })).toBeTruthy();
    if (removed) {
      await waitFor(() => expect(host.callsOf('recent_projects_remove')).toHaveLength(1));
      expect(host.callsOf('recent_projects_remove')[0].args).toEqual({ id: 'id-Ana & Ben' });
      await waitFor(() => expect(screen.queryByRole('button', { name: 'Ana & Ben' })).toBeNull());
      expect(screen.queryByRole('button', { name: 'Remove from list' })).toBeNull();
    } else {
      expect(host.callsOf('recent_projects_remove')).toHaveLength(0);
      expect(screen.getByRole('button', { name: 'Ana & Ben' })).toBeTruthy();
      await user.click(screen.getByRole('button', { name: 'Remove from list' }));
      await waitFor(() => expect(screen.queryByRole('button', { name: 'Ana & Ben' })).toBeNull());
      expect(screen.queryByTestId('home-error')).toBeNull();
    }
    expect(navigate).not.toHaveBeenCalled();
  });

  // The core's sentence names the project (its kind says so): the card does not say it twice.
  it.each([
    ['damaged', '“Ana & Ben” is damaged or incomplete (json: EOF while parsing a value at line 1 column 0)', 'project_file', false],
    ['too long a name', 'This name is too long for the disk — shorten it: “ana” can\'t be opened (io: File name too long (os error 36))', 'project_file', false],
    ['gone', gone, 'file_missing', true],
  ])('a core sentence that names the project is shown alone: %s', async (_what, text, kind, removed) => {
    const user = setup();
    host.fail('project_load', text, kind);
    host.on('recent_projects_remove', () => [zoe]);
    mount();
    await user.click(await screen.findByRole('button', { name: 'Ana & Ben' }));
    expect((await screen.findByTestId('home-error')).textContent).toBe(text);
    if (removed) await waitFor(() => expect(host.callsOf('recent_projects_remove')).toHaveLength(1));
    else expect(host.callsOf('recent_projects_remove')).toHaveLength(0);
  });

  it('a failed list load is shown; a failed removal keeps the open error', async () => {
    host.on('recent_projects', () => {
      throw 'io: Permission denied (os error 13)';
    });
    const view = mount();
    expect((await screen.findByTestId('home-error')).textContent).toBe('io: Permission denied (os error 13)');
    view.unmount();

    const user = setup();
    host.on('recent_projects', () => [ana]);
    host.fail('project_load', gone, 'file_missing');
    host.on('recent_projects_remove', () => {
      throw 'io: read-only file system';
    });
    mount();
    await user.click(await screen.findByRole('button', { name: 'Ana & Ben' }));
    await waitFor(() => expect(host.callsOf('recent_projects_remove')).toHaveLength(1));
    expect(screen.getByTestId('home-error').textContent).toBe(gone);
  });

  it('a second open while one is pending is ignored', async () => {
    const user = setup();
    const load = deferred<unknown>();
    host.on('project_load', () => load.promise);
    mount();
    await user.click(await screen.findByRole('button', { name: 'Ana & Ben' }));
    await user.click(screen.getByRole('button', { name: 'Zoë' }));
    await user.click(screen.getByRole('button', { name: 'Open Project…' }));
    expect(host.callsOf('project_load')).toHaveLength(1);
    expect(host.callsOf('dialog_open')).toHaveLength(0);
    await act(async () => load.resolve(makeProject()));
    expect(navigate).toHaveBeenCalledTimes(1);
  });
});

describe('HomeScreen Open Project…', () => {
  it('asks for one .vorn file; cancelling changes nothing; a newer file shows the core text without prefix', async () => {
    const user = setup();
    let answer: unknown = null;
    host.on('dialog_open', () => answer);
    host.on('project_load', () => {
      throw 'schema mismatch: expected <= 1, got 2';
    });
    mount();
    await screen.findByRole('button', { name: 'Zoë' });
    await user.click(screen.getByRole('button', { name: 'Open Project…' }));
    expect(host.callsOf('dialog_open')[0].args).toEqual({ multiple: false, filters: [{ name: 'Vorn Project', extensions: ['vorn'] }] });
    expect(host.callsOf('project_load')).toHaveLength(0);
    expect(screen.queryByTestId('home-error')).toBeNull();

    answer = '/tmp/new.vorn';
    await user.click(screen.getByRole('button', { name: 'Open Project…' }));
    expect((await screen.findByTestId('home-error')).textContent).toBe('schema mismatch: expected <= 1, got 2');
    expect(host.callsOf('recent_projects_remove')).toHaveLength(0);
    expect(screen.queryByRole('button', { name: 'Remove from list' })).toBeNull();
  });
});

describe('HomeScreen notices and Auto Vorn', () => {
  it('shows the sign-in notice once for about 4 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    window.sessionStorage.setItem(NOTICE_KEY, 'Two-factor authentication is now active on your account.');
    const view = mount();
    expect((await screen.findByTestId('home-notice')).textContent).toBe('Two-factor authentication is now active on your account.');
    expect(window.sessionStorage.getItem(NOTICE_KEY)).toBeNull();
    await act(async () => vi.advanceTimersByTime(3800));
    expect(screen.getByTestId('home-notice')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(300));
    expect(screen.queryByTestId('home-notice')).toBeNull();
    view.unmount();
    mount();
    await screen.findByRole('button', { name: 'Zoë' });
    expect(screen.queryByTestId('home-notice')).toBeNull();
  });

  it('cancelling either dialog leaves no notice; a failure shows for 5 s and a newer notice keeps its own clock', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = setup();
    let media: unknown = null;
    let target: unknown = null;
    host.on('dialog_open', () => media);
    host.on('dialog_save', () => target);
    mount();
    const button = await screen.findByRole('button', { name: '✨ Auto Vorn' });
    // Its own green border, not the primary variant's transparent one.
    expect(button.style.borderColor).toBe('rgba(127, 212, 155, 0.55)');
    await user.click(button);
    media = ['/m/a.mp4'];
    await user.click(button);
    expect(host.callsOf('dialog_save')).toHaveLength(1);
    expect(host.callsOf('auto_vorn_build_project')).toHaveLength(0);
    expect(screen.queryByTestId('home-notice')).toBeNull();

    target = '/p/auto.vorn';
    await user.click(button);
    expect((await screen.findByTestId('home-notice')).textContent).toBe('Auto Vorn failed: Command auto_vorn_build_project not found');
    await act(async () => vi.advanceTimersByTime(3000));
    // A second failure restarts the clock: the first timer does not hide it.
    host.on('auto_vorn_build_project', () => {
      throw 'None of the files could be read. Make sure they\'re standard photo/video formats.';
    });
    await user.click(screen.getByRole('button', { name: '✨ Auto Vorn' }));
    await waitFor(() => expect(screen.getByTestId('home-notice').textContent).toContain('None of the files'));
    await act(async () => vi.advanceTimersByTime(2500));
    expect(screen.getByTestId('home-notice')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(2600));
    expect(screen.queryByTestId('home-notice')).toBeNull();
  });

  it('sends the request with the local date; while building the other ways out are held', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, now: new Date(2026, 5, 17, 23, 50) });
    const user = setup();
    const build = deferred<unknown>();
    host.on('dialog_open', () => '/m/only.mov');
    host.on('dialog_save', () => '/p/auto.vorn');
    host.on('auto_vorn_build_project', () => build.promise);
    const saved = makeProject('Auto Vorn · 2026-06-17');
    host.on('project_save', () => saved);
    mount();
    await user.click(await screen.findByRole('button', { name: '✨ Auto Vorn' }));
    expect(await screen.findByRole('button', { name: 'Building…' })).toHaveProperty('disabled', true);
    expect(host.callsOf('dialog_open')[0].args).toMatchObject({
      multiple: true,
      title: 'Pick raw media for Auto Vorn',
      filters: [{ name: 'Video & Photo', extensions: ['mp4', 'mov', 'm4v', 'mkv', 'webm', 'jpg', 'jpeg', 'png', 'heic', 'heif'] }],
    });
    expect(host.callsOf('dialog_save')[0].args).toEqual({
      title: 'Save Auto Vorn project',
      defaultPath: 'Auto Vorn · 2026-06-17.vorn',
      filters: [{ name: 'Vorn Project', extensions: ['vorn'] }],
    });
    expect(host.callsOf('auto_vorn_build_project')[0].args).toEqual({
      req: {
        paths: ['/m/only.mov'],
        name: 'Auto Vorn · 2026-06-17',
        event_type: 'other',
        event_date: '2026-06-17',
        principals: [],
        project_path: '/p/auto.vorn',
      },
    });
    for (const name of ['New Project', 'Open Project…', 'Import from Mobile Event…', 'Settings']) {
      expect(screen.getByRole('button', { name })).toHaveProperty('disabled', true);
    }
    await user.click(screen.getByRole('button', { name: 'Zoë' }));
    expect(host.callsOf('project_load')).toHaveLength(0);

    await act(async () => build.resolve(makeProject('built')));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'editor', project: saved, path: '/p/auto.vorn' }));
  });

  it('a build that could not be saved is kept and can be saved again', async () => {
    const user = setup();
    const built = makeProject('Auto Vorn · x');
    const saved = makeProject('Auto Vorn · x', { updated_at: '2026-06-18T00:00:00.000Z' });
    host.on('dialog_open', () => ['/m/a.mp4', '/m/b.jpg']);
    host.on('dialog_save', () => '/p/auto.vorn');
    host.on('auto_vorn_build_project', () => built);
    let saveFails = true;
    host.on('project_save', () => {
      if (saveFails) throw 'io: No space left on device (os error 28)';
      return saved;
    });
    mount();
    await user.click(await screen.findByRole('button', { name: '✨ Auto Vorn' }));
    const dialog = await screen.findByRole('dialog', { name: 'The project was built but not saved' });
    expect(dialog.textContent).toContain('io: No space left on device (os error 28)');
    expect(screen.getByTestId('home-notice').textContent).toBe('Auto Vorn failed: io: No space left on device (os error 28)');
    saveFails = false;
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'editor', project: saved, path: '/p/auto.vorn' }));
    expect(host.callsOf('project_save')).toHaveLength(2);
    expect(host.callsOf('auto_vorn_build_project')).toHaveLength(1);
  });

  it('the e-mail banner stands between header and headline only while unverified', async () => {
    const user = setup();
    host.on('user_current', () => makeSession({ email_verified: false, email: 'zoe@example.org' }));
    const view = mount();
    expect((await screen.findByText('Verify your email')).parentElement!.textContent).toContain('zoe@example.org');
    await user.click(screen.getByRole('button', { name: 'Verify' }));
    expect(navigate).toHaveBeenCalledWith({ name: 'email-verify', from: { name: 'welcome' } });
    view.unmount();
    host.on('user_current', () => makeSession({ email_verified: true }));
    mount();
    await screen.findByRole('button', { name: 'Zoë' });
    expect(screen.queryByText('Verify your email')).toBeNull();
    expect(screen.getByTestId('home-user-name').textContent).toBe('Ana');
  });
});
