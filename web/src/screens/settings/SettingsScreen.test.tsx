import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from '../../host';
import type { Navigate } from '../../navigation';
import type { Route } from '../../routes';
import { deferred, FakeHost } from '../../test/fakeHost';
import { makeProject, makeSession, withUser } from '../../test/fixtures';
import type { Session } from '../../types';
import { HW_NOTE, SettingsScreen } from './SettingsScreen';

let host: FakeHost;
let navigate: ReturnType<typeof vi.fn<Navigate>>;
const fromEditor: Route = { name: 'editor', project: makeProject(), path: '/p/a.vorn' };

beforeEach(() => {
  host = new FakeHost();
  host.on('user_current', () => makeSession());
  host.on('platform_app_version', () => '0.1.0');
  host.on('platform_hwaccel', () => ({ platform: 'linux', preferred_encoder: 'auto', available: ['nvenc', 'qsv', 'amf', 'software'] }));
  navigate = vi.fn<Navigate>(async () => true);
  setHostPort(host);
});
afterEach(() => setHostPort(null));

const setup = () => userEvent.setup({ delay: null });

function mount(from: Route = fromEditor) {
  render(withUser(<SettingsScreen from={from} onNavigate={navigate} />));
}

function card(title: string): HTMLElement {
  return screen.getByRole('heading', { name: title }).parentElement!;
}

describe('SettingsScreen', () => {
  it('shows the reports and the account; Done returns to exactly where it was opened', async () => {
    const user = setup();
    mount();
    await waitFor(() => expect(card('Hardware encoder').textContent).toContain('nvenc, qsv, amf, software'));
    expect(card('Hardware encoder').textContent).toContain('Platformlinux');
    expect(card('Hardware encoder').textContent).toContain(HW_NOTE);
    expect(card('Hardware encoder').textContent).not.toContain('not yet probed');
    await waitFor(() => expect(card('About').textContent).toContain('Version0.1.0'));
    expect(card('Account').textContent).toContain('Signed in asAna');
    expect(card('Backend').textContent).toContain('API basehttp://127.0.0.1:9/api/v1');
    expect(card('Cache & paths').textContent).toContain('NAME.media beside NAME.vorn');
    expect(card('Cache & paths').textContent).not.toContain('Proxies');
    await user.click(screen.getByRole('button', { name: 'Done' }));
    expect(navigate).toHaveBeenCalledWith(fromEditor);
  });

  it('failing reports keep their placeholders; a simulated session with no base shows dashes', async () => {
    host.on('platform_hwaccel', () => {
      throw 'Command platform_hwaccel not found';
    });
    host.on('platform_app_version', () => {
      throw 'x';
    });
    host.on('user_current', () => makeSession({}, { source: 'simulated', api_base: '' }));
    mount();
    await waitFor(() => expect(card('Backend').textContent).toContain('Sessionsimulated'));
    expect(card('Backend').textContent).toContain('API base—');
    expect(card('Backend').textContent).toContain('Bearer token—');
    expect(card('Hardware encoder').textContent).toContain('Detecting…—');
    expect(card('About').textContent).toContain('Version—');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('Test connection: the failure in red, then a success replaces it', async () => {
    const user = setup();
    let reachable = false;
    host.on('user_test_connection', () => {
      if (!reachable) throw "Couldn't reach http://127.0.0.1:9/api/v1 — backend not reachable from this network.";
      return 'http://127.0.0.1:9/api/v1';
    });
    mount();
    const button = await screen.findByRole('button', { name: 'Test connection' });
    await user.click(button);
    const err = await screen.findByRole('alert');
    expect(err.textContent).toBe("Couldn't reach http://127.0.0.1:9/api/v1 — backend not reachable from this network.");
    expect(err.style.color).toBe('var(--danger, #ff5d5d)');
    reachable = true;
    await user.click(button);
    expect((await screen.findByText('✓ Reached http://127.0.0.1:9/api/v1')).style.color).toBe('var(--good, #7fd49b)');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('Test connection: a server that answers with a web page shows no markup', async () => {
    const user = setup();
    host.on('user_test_connection', () => {
      throw 'Backend error 503: <html>down</html>';
    });
    mount();
    await user.click(await screen.findByRole('button', { name: 'Test connection' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Backend error 503 (the server answered with a web page in place of its data)');
  });

  it('sign-out goes home once done; a failed one shows its text and keeps the session', async () => {
    const user = setup();
    let fails = true;
    host.on('user_sign_out', () => {
      if (fails) throw 'io: Permission denied (os error 13)';
      return null;
    });
    mount();
    await user.click(await screen.findByRole('button', { name: 'Sign out' }));
    expect((await screen.findByRole('alert')).textContent).toBe('io: Permission denied (os error 13)');
    expect(card('Account').textContent).toContain('Signed in asAna');
    expect(navigate).not.toHaveBeenCalled();
    fails = false;
    await user.click(screen.getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'welcome' }, { force: true }));
  });

  it('"Verify email" carries the settings\' own way back', async () => {
    const user = setup();
    host.on('user_current', () => makeSession({ email_verified: false }));
    mount();
    await user.click(await screen.findByRole('button', { name: 'Verify email' }));
    expect(card('Security').textContent).toContain('Email verifiedNo — verification recommended');
    expect(navigate).toHaveBeenCalledWith({ name: 'email-verify', from: { name: 'settings', from: fromEditor } });
  });
});

describe('TwoFactorSettings', () => {
  it('enable: start, waiting line, code confirms at the sixth digit; a wrong code keeps the digits', async () => {
    const user = setup();
    const start = deferred<null>();
    host.on('user_two_factor_start', () => start.promise);
    let good = false;
    host.on('user_two_factor_enable', () => {
      if (!good) throw 'Invalid code.';
      return makeSession({ twofa_enabled: true });
    });
    mount();
    await user.click(await screen.findByRole('button', { name: 'Enable 2FA now' }));
    expect(card('Security').textContent).toContain('Emailing a confirmation code to ana@example.org…');
    start.resolve(null);
    const field = await screen.findByLabelText('Two-factor code');
    await user.type(field, '000000');
    expect((await within(card('Security')).findByRole('alert')).textContent).toBe('Invalid code.');
    expect((field as HTMLInputElement).value).toBe('000000');
    good = true;
    await user.clear(field);
    await user.type(field, '123456');
    expect(await screen.findByText('Two-factor authentication enabled.')).toBeTruthy();
    expect(card('Security').textContent).toContain('Enabled · A 6-digit code is emailed at each fresh sign-in');
    expect(screen.getByRole('button', { name: 'Turn off 2FA' })).toBeTruthy();
    expect(host.callsOf('user_two_factor_enable').at(-1)!.args).toEqual({ code: '123456' });
  });

  it('a failed start returns to the button with the error; Cancel in the code entry calls nothing', async () => {
    const user = setup();
    let fail = true;
    host.on('user_two_factor_start', () => {
      if (fail) throw 'Backend error 500: boom';
      return null;
    });
    mount();
    await user.click(await screen.findByRole('button', { name: 'Enable 2FA now' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Backend error 500: boom');
    fail = false;
    await user.click(screen.getByRole('button', { name: 'Enable 2FA now' }));
    expect(screen.queryByRole('alert')).toBeNull();
    await screen.findByLabelText('Two-factor code');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: 'Enable 2FA now' })).toBeTruthy();
    expect(host.callsOf('user_two_factor_enable')).toHaveLength(0);
  });

  it('every wait of the two-factor card can be given up: Cancel or Escape keep what was typed', async () => {
    const user = setup();
    host.on('user_cancel_wait', () => null);
    const start = deferred<null>();
    host.on('user_two_factor_start', () => start.promise);
    mount();
    await user.click(await screen.findByRole('button', { name: 'Enable 2FA now' }));
    expect(card('Security').textContent).toContain('Emailing a confirmation code to');
    await user.click(within(card('Security')).getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: 'Enable 2FA now' })).toHaveProperty('disabled', false);
    await act(async () => start.resolve(null));  // too late: no code entry appears
    expect(screen.queryByLabelText('Two-factor code')).toBeNull();

    host.on('user_two_factor_start', () => null);
    const enable = deferred<Session>();
    host.on('user_two_factor_enable', () => enable.promise);
    await user.click(screen.getByRole('button', { name: 'Enable 2FA now' }));
    await user.type(await screen.findByLabelText('Two-factor code'), '123456');
    expect(await screen.findByRole('button', { name: 'Enabling…' })).toHaveProperty('disabled', true);
    await user.keyboard('{Escape}');
    expect(screen.getByLabelText('Two-factor code')).toMatchObject({ disabled: false, value: '123456' });
    expect(screen.getByRole('button', { name: 'Confirm' })).toHaveProperty('disabled', false);
    // The backend had turned it on before the cancel arrived: the card shows the account as it is, quietly.
    await act(async () => enable.resolve(makeSession({ twofa_enabled: true })));
    expect(card('Security').textContent).toContain('Enabled ·');
    expect(within(card('Security')).queryByRole('alert')).toBeNull();
    expect(within(card('Security')).queryByRole('status')).toBeNull();
    expect(host.callsOf('user_cancel_wait')).toHaveLength(2);
  });

  // Only the kind opens the dialog: the same words without it are an error like any other.
  it.each([
    ['Two-factor sign-in is required by policy.', 'twofa_required_by_policy', true],
    ['Forbidden — you aren\'t a collaborator on this event.', 'twofa_required_by_policy', true],
    ['Two-factor is REQUIRED BY policy on this product', undefined, false],
    ['Backend error 400: {"error":"twofa_required_by_policy"}', undefined, false],
    ['Incorrect password.', undefined, false],
  ])('disable refused with %j, kind %s: dialog %s', async (text, kind, policy) => {
    const user = setup();
    host.on('user_current', () => makeSession({ twofa_enabled: true }));
    host.fail('user_two_factor_disable', text, kind);
    mount();
    await user.click(await screen.findByRole('button', { name: 'Turn off 2FA' }));
    await user.type(screen.getByLabelText('Current password'), 'my pass {Enter}');
    expect(host.callsOf('user_two_factor_disable')[0].args).toEqual({ password: 'my pass ' });
    if (policy) {
      const dialog = await screen.findByRole('alertdialog', { name: 'Two-factor authentication required' });
      expect(within(card('Security')).queryByRole('alert')).toBeNull();
      expect(card('Security').textContent).toContain('Enabled ·');
      expect(screen.getByRole('button', { name: 'Turn off 2FA' })).toBeTruthy();
      await user.click(within(dialog).getByRole('button', { name: 'OK' }));
      expect(screen.queryByRole('alertdialog')).toBeNull();
    } else {
      expect((await screen.findByRole('alert')).textContent).toBe(text);
      expect((screen.getByLabelText('Current password') as HTMLInputElement).value).toBe('my pass ');
      expect(screen.queryByRole('alertdialog')).toBeNull();
    }
  });

  it('the policy dialog closes on Escape and on a click beside it', async () => {
    const user = setup();
    host.on('user_current', () => makeSession({ twofa_enabled: true }));
    host.fail('user_two_factor_disable', 'required by policy', 'twofa_required_by_policy');
    mount();
    for (const close of ['escape', 'backdrop'] as const) {
      await user.click(await screen.findByRole('button', { name: 'Turn off 2FA' }));
      await user.type(screen.getByLabelText('Current password'), 'pw{Enter}');
      const dialog = await screen.findByRole('alertdialog');
      if (close === 'escape') await user.keyboard('{Escape}');
      else await user.click(dialog.parentElement!);
      expect(screen.queryByRole('alertdialog')).toBeNull();
    }
  });

  it('after a success line a failed disable shows the error under it', async () => {
    const user = setup();
    let session: Session = makeSession({ twofa_enabled: false });
    host.on('user_current', () => session);
    host.on('user_two_factor_start', () => null);
    host.on('user_two_factor_enable', () => (session = makeSession({ twofa_enabled: true })));
    host.on('user_two_factor_disable', () => {
      throw 'Incorrect password.';
    });
    mount();
    await user.click(await screen.findByRole('button', { name: 'Enable 2FA now' }));
    await user.type(await screen.findByLabelText('Two-factor code'), '123456');
    await screen.findByText('Two-factor authentication enabled.');
    await user.click(screen.getByRole('button', { name: 'Turn off 2FA' }));
    await user.type(screen.getByLabelText('Current password'), 'bad{Enter}');
    expect((await screen.findByRole('alert')).textContent).toBe('Incorrect password.');
    expect(screen.getByText('Two-factor authentication enabled.')).toBeTruthy();
  });
});
