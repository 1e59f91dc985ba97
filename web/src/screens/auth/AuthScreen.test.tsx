import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setHostPort } from '../../host';
import { deferred, FakeHost } from '../../test/fakeHost';
import { makeSession, withUser } from '../../test/fixtures';
import { useUser } from '../../session/UserProvider';
import { NOTICE_KEY } from '../home/HomeScreen';
import { AuthScreen, ENROLLED_NOTICE, LOCAL_SESSION_NOTE, passwordLength } from './AuthScreen';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  host.on('user_current', () => null);
  setHostPort(host);
  window.sessionStorage.clear();
});
afterEach(() => setHostPort(null));

function SignedIn() {
  const { session } = useUser();
  return session ? <div data-testid="signed-in">{session.user.email}</div> : <AuthScreen />;
}

function mount() {
  render(withUser(<SignedIn />));
}

const setup = () => userEvent.setup({ delay: null });

async function signIn(user: ReturnType<typeof setup>, email = 'ana@example.org', password = 'secret-pass') {
  await user.type(await screen.findByLabelText('Email'), email);
  await user.type(screen.getByLabelText('Password'), `${password}{Enter}`);
}

describe('AuthScreen sign-in', () => {
  it.each([
    ['a session', { session: makeSession() }, null],
    ['a challenge', { challenge: 'ch-1', method: 'email', email: 'ana@example.org' }, 'twofa'],
    ['neither', {}, 'Sign-in returned no session and no 2FA challenge.'],
  ])('answered with %s', async (_what, answer, outcome) => {
    const user = setup();
    host.on('user_sign_in', () => answer);
    mount();
    await signIn(user);
    expect(host.callsOf('user_sign_in')[0].args).toEqual({ email: 'ana@example.org', password: 'secret-pass' });
    if (outcome === null) {
      expect(await screen.findByTestId('signed-in')).toBeTruthy();
    } else if (outcome === 'twofa') {
      expect(await screen.findByText(/Enter it below to finish signing in\. The code expires in 10 minutes\./)).toBeTruthy();
      expect(screen.getByRole('button', { name: 'Verify & sign in' })).toBeTruthy();
      expect(screen.queryByText('Enable two-factor authentication')).toBeNull();
      expect(document.activeElement).toBe(screen.getByLabelText('Code'));
    } else {
      expect((await screen.findByTestId('auth-error')).textContent).toBe(outcome);
    }
  });

  it('keeps both submits disabled for a blank e-mail; sign-up counts password characters, not UTF-16 units', async () => {
    const user = setup();
    mount();
    await user.type(await screen.findByLabelText('Email'), '   ');
    await user.type(screen.getByLabelText('Password'), 'pw');
    expect(screen.getByRole('button', { name: 'Sign in' })).toHaveProperty('disabled', true);
    await user.click(screen.getByRole('button', { name: 'New here? Create an account' }));
    const create = screen.getByRole('button', { name: 'Create account' });
    await user.type(screen.getByLabelText('Email'), 'a@b.c');
    await user.clear(screen.getByLabelText('Password (min 8 chars)'));
    // Four emoji are eight UTF-16 units but four characters.
    await user.type(screen.getByLabelText('Password (min 8 chars)'), '😀😀😀😀');
    expect(create).toHaveProperty('disabled', true);
    await user.type(screen.getByLabelText('Password (min 8 chars)'), '1234');
    expect(create).toHaveProperty('disabled', false);
    expect(passwordLength('é'.normalize('NFD'))).toBe(2);
  });

  it('switching forms keeps e-mail and password and clears the error; sign-up sends the display name', async () => {
    const user = setup();
    host.on('user_sign_in', () => {
      throw 'That doesn\'t look like an email address.';
    });
    host.on('user_sign_up', () => makeSession());
    mount();
    await signIn(user, 'ana', 'long-password');
    expect((await screen.findByTestId('auth-error')).textContent).toBe("That doesn't look like an email address.");
    await user.click(screen.getByRole('button', { name: 'New here? Create an account' }));
    expect(screen.queryByTestId('auth-error')).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText('Email'));
    expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe('ana');
    expect((screen.getByLabelText('Password (min 8 chars)') as HTMLInputElement).value).toBe('long-password');
    await user.type(screen.getByLabelText('Display name (optional)'), '  Ana  ');
    await user.clear(screen.getByLabelText('Email'));
    await user.type(screen.getByLabelText('Email'), 'ana@example.org{Enter}');
    expect(await screen.findByTestId('signed-in')).toBeTruthy();
    expect(host.callsOf('user_sign_up')[0].args).toEqual({ email: 'ana@example.org', password: 'long-password', displayName: 'Ana' });
  });

  it('each switch puts the focus in Email, and Tab follows the form', async () => {
    const user = setup();
    mount();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Email')));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByLabelText('Password'));
    await user.click(screen.getByRole('button', { name: 'New here? Create an account' }));
    expect(document.activeElement).toBe(screen.getByLabelText('Email'));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByLabelText('Display name (optional)'));
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByLabelText('Password (min 8 chars)'));
    await user.click(screen.getByRole('button', { name: 'Already have an account? Sign in' }));
    expect(document.activeElement).toBe(screen.getByLabelText('Email'));
  });

  it.each([true, false])('says when any e-mail and password sign in locally, and only then (%s)', async (local) => {
    host.on('local_sessions', () => local);
    mount();
    await screen.findByLabelText('Email');
    await waitFor(() => expect(host.callsOf('local_sessions').length).toBeGreaterThan(0));
    if (local) expect((await screen.findByTestId('local-session-note')).textContent).toBe(LOCAL_SESSION_NOTE);
    else expect(screen.queryByTestId('local-session-note')).toBeNull();
  });

  it('a multi-line failure keeps its line breaks in the error box', async () => {
    const user = setup();
    const text = 'The server at 127.0.0.1:8080 refused the request (error 409).\nTry again in a while.';
    host.on('user_sign_in', () => {
      throw text;
    });
    mount();
    await signIn(user);
    const box = await screen.findByTestId('auth-error');
    expect(box.textContent).toBe(text);
    expect(box.style.whiteSpace).toBe('pre-wrap');
    expect(box.style.maxHeight).toBe('220px');
  });

  // A server's web page or a parser's report never fills the box: the words before it stay.
  it.each([
    ['Backend error 503: <html><body><h1>503 Service Unavailable</h1></body></html>', 'Backend error 503 (the server answered with a web page in place of its data)'],
    ['<!DOCTYPE html>\n<html><head><title>Bad gateway</title></head></html>', 'The server answered with a web page in place of its data — check the server address, or try again in a while.'],
    ["Server responded but the body wasn't valid JSON.\nURL: http://127.0.0.1/auth/login\nParse error: expected value at line 1\nFirst chars of body:\n{\"a\":", "Server responded but the body wasn't valid JSON."],
    ['Server error 503 at 127.0.0.1:8080 — the server has a problem; try again in a while.', 'Server error 503 at 127.0.0.1:8080 — the server has a problem; try again in a while.'],
  ])('the sign-in box shows %j as a sentence', async (thrown, shown) => {
    const user = setup();
    host.on('user_sign_in', () => {
      throw thrown;
    });
    mount();
    await signIn(user);
    expect((await screen.findByTestId('auth-error')).textContent).toBe(shown);
  });
});

describe('AuthScreen two-factor step', () => {
  it('enrolling: a wrong code keeps the digits; the right one submits at the sixth digit and leaves the notice', async () => {
    const user = setup();
    host.on('user_sign_in', () => ({ challenge: 'ch-9', method: 'email', email: 'ana@example.org', enrolling: true }));
    let good = false;
    host.on('user_sign_in_two_factor', (args) => {
      if (!good) throw 'That code is incorrect or expired.';
      return { session: makeSession(), enrolled_now: true, args };
    });
    mount();
    await signIn(user, '  ana@example.org ');
    expect(await screen.findByText('Enable two-factor authentication')).toBeTruthy();
    expect(screen.getByText(/Confirm it to enable two-factor authentication on your account\. The code expires in 10 minutes\./)).toBeTruthy();
    await user.type(screen.getByLabelText('Code'), '111111');
    expect((await screen.findByTestId('auth-error')).textContent).toBe('That code is incorrect or expired.');
    expect((screen.getByLabelText('Code') as HTMLInputElement).value).toBe('111111');
    expect(host.callsOf('user_sign_in_two_factor')).toHaveLength(1);

    good = true;
    await user.clear(screen.getByLabelText('Code'));
    await user.type(screen.getByLabelText('Code'), '123456');
    expect(await screen.findByTestId('signed-in')).toBeTruthy();
    expect(host.callsOf('user_sign_in_two_factor').at(-1)!.args).toEqual({ challenge: 'ch-9', code: '123456' });
    expect(window.sessionStorage.getItem(NOTICE_KEY)).toBe(ENROLLED_NOTICE);
  });

  it('Enter with a short code submits it; Restart keeps the e-mail, clears password and error; no notice without enrolment', async () => {
    const user = setup();
    host.on('user_sign_in', () => ({ challenge: 'ch-1', method: 'email', email: 'ana@example.org' }));
    host.on('user_sign_in_two_factor', () => {
      throw 'Enter the 6-digit code we emailed you.';
    });
    mount();
    await signIn(user);
    await user.type(await screen.findByLabelText('Code'), '{Enter}');
    expect((await screen.findByTestId('auth-error')).textContent).toBe('Enter the 6-digit code we emailed you.');
    expect(host.callsOf('user_sign_in_two_factor')[0].args).toEqual({ challenge: 'ch-1', code: '' });
    await user.click(screen.getByRole('button', { name: "Didn't receive a code? Restart sign-in" }));
    expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe('ana@example.org');
    expect((screen.getByLabelText('Password') as HTMLInputElement).value).toBe('');
    expect(screen.queryByTestId('auth-error')).toBeNull();
    expect(window.sessionStorage.getItem(NOTICE_KEY)).toBeNull();
  });

  it('shows the busy labels and ignores a second submit while a sign-in is pending', async () => {
    const user = setup();
    const answer = deferred<unknown>();
    host.on('user_sign_in', () => answer.promise);
    mount();
    await signIn(user);
    const busy = await screen.findByRole('button', { name: 'Signing in…' });
    expect(busy).toHaveProperty('disabled', true);
    await user.type(screen.getByLabelText('Password'), '{Enter}');
    expect(host.callsOf('user_sign_in')).toHaveLength(1);
    answer.resolve({ session: makeSession() });
    await waitFor(() => expect(screen.getByTestId('signed-in')).toBeTruthy());
  });
});

describe('AuthScreen: a wait on the backend can be given up', () => {
  // The core never answers until the test says so.
  function hang(name: string) {
    const answer = deferred<unknown>();
    host.on(name, () => answer.promise);
    return answer;
  }

  it.each([
    ['Cancel', 'sign-in'],
    ['Escape', 'sign-in'],
    ['Cancel', 'sign-up'],
    ['Escape', 'sign-up'],
  ])('%s during a %s leaves the form as it was, and the late answer signs nobody in', async (how, form) => {
    const user = setup();
    host.on('user_cancel_wait', () => null);
    host.on('user_sign_out', () => null);
    const cmd = form === 'sign-in' ? 'user_sign_in' : 'user_sign_up';
    const late = hang(cmd);
    mount();
    if (form === 'sign-up') await user.click(await screen.findByRole('button', { name: 'New here? Create an account' }));
    const pw = form === 'sign-in' ? 'Password' : 'Password (min 8 chars)';
    await user.type(await screen.findByLabelText('Email'), 'ana@example.org');
    await user.type(screen.getByLabelText(pw), 'secret-pass{Enter}');
    const busyLabel = form === 'sign-in' ? 'Signing in…' : 'Creating account…';
    expect(await screen.findByRole('button', { name: busyLabel })).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Email')).toHaveProperty('disabled', true);

    if (how === 'Cancel') await user.click(screen.getByRole('button', { name: 'Cancel' }));
    else await user.keyboard('{Escape}');

    const idleLabel = form === 'sign-in' ? 'Sign in' : 'Create account';
    expect(screen.getByRole('button', { name: idleLabel })).toHaveProperty('disabled', false);
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    expect(screen.getByLabelText('Email')).toMatchObject({ disabled: false, value: 'ana@example.org' });
    expect(screen.getByLabelText(pw)).toMatchObject({ disabled: false, value: 'secret-pass' });
    expect(screen.queryByTestId('auth-error')).toBeNull();
    expect(host.callsOf('user_cancel_wait')).toHaveLength(1);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Email')));

    // The core finished just before the cancel reached it: the page undoes it and shows nothing.
    const session = makeSession();
    await act(async () => late.resolve(form === 'sign-in' ? { session } : session));
    expect(screen.queryByTestId('signed-in')).toBeNull();
    expect(screen.queryByTestId('auth-error')).toBeNull();
    expect(host.callsOf('user_sign_out')).toHaveLength(1);

    // A new attempt goes through as usual.
    host.on(cmd, () => (form === 'sign-in' ? { session } : session));
    await user.type(screen.getByLabelText(pw), '{Enter}');
    expect(await screen.findByTestId('signed-in')).toBeTruthy();
  });

  it('the code step keeps its digits after a cancel; the cancelled attempt\'s failure shows nothing', async () => {
    const user = setup();
    host.on('user_cancel_wait', () => null);
    host.on('user_sign_in', () => ({ challenge: 'ch-1', method: 'email', email: 'ana@example.org' }));
    const late = hang('user_sign_in_two_factor');
    mount();
    await signIn(user);
    await user.type(await screen.findByLabelText('Code'), '123456');
    expect(await screen.findByRole('button', { name: 'Verifying…' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.getByLabelText('Code')).toMatchObject({ disabled: false, value: '123456' });
    expect(screen.getByRole('button', { name: 'Verify & sign in' })).toHaveProperty('disabled', false);
    await act(async () => late.reject('Cancelled — nothing was changed.'));
    expect(screen.queryByTestId('auth-error')).toBeNull();
    // Escape with nothing waiting does nothing.
    await user.keyboard('{Escape}');
    expect(host.callsOf('user_cancel_wait')).toHaveLength(1);
  });
});
