import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from '../../host';
import { deferred, FakeHost } from '../../test/fakeHost';
import { makeSession, withUser } from '../../test/fixtures';
import { EmailVerifyScreen } from './EmailVerifyScreen';

let host: FakeHost;
beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  host = new FakeHost();
  host.on('user_current', () => makeSession({ email_verified: false, email: 'zoe@example.org' }));
  setHostPort(host);
});
afterEach(() => {
  setHostPort(null);
  vi.useRealTimers();
});

const setup = () => userEvent.setup({ delay: null, advanceTimers: vi.advanceTimersByTime });

function mount(onDone = vi.fn()) {
  const view = render(withUser(<EmailVerifyScreen onDone={onDone} />));
  return { onDone, view };
}

describe('EmailVerifyScreen', () => {
  it('resend counts down from 30 once per second, then offers a new code again', async () => {
    const user = setup();
    host.on('user_verify_email_resend', () => null);
    mount();
    expect(await screen.findByText('zoe@example.org')).toBeTruthy();
    const resend = screen.getByRole('button', { name: 'Resend code' });
    expect(resend).toHaveProperty('disabled', false);
    await user.click(resend);
    expect(await screen.findByText('A new code is on the way.')).toBeTruthy();
    expect(resend.textContent).toBe('Resend in 30s');
    expect(resend).toHaveProperty('disabled', true);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(resend.textContent).toBe('Resend in 29s');
    // Each second is its own timer, set after the display changed.
    for (let i = 0; i < 28; i++) await act(async () => vi.advanceTimersByTime(1000));
    expect(resend.textContent).toBe('Resend in 1s');
    await act(async () => vi.advanceTimersByTime(1000));
    expect(resend.textContent).toBe('Resend code');
    expect(resend).toHaveProperty('disabled', false);
  });

  it('a failed resend shows its text and starts no wait', async () => {
    const user = setup();
    host.on('user_verify_email_resend', () => {
      throw 'Connection timed out — check your network or the backend status.';
    });
    mount();
    await user.click(await screen.findByRole('button', { name: 'Resend code' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Connection timed out — check your network or the backend status.');
    expect(screen.getByRole('button', { name: 'Resend code' })).toHaveProperty('disabled', false);
  });

  it('a short code does nothing; a wrong one keeps the digits; the right one confirms and leaves once, 700 ms later', async () => {
    const user = setup();
    let ok = false;
    host.on('user_verify_email_code', () => {
      if (!ok) throw 'Invalid or expired code.';
      return makeSession({ email_verified: true, email: 'zoe@example.org' });
    });
    const { onDone } = mount();
    const field = await screen.findByLabelText('Verification code');
    await user.type(field, '123{Enter}');
    expect(host.callsOf('user_verify_email_code')).toHaveLength(0);
    expect(screen.getByRole('button', { name: 'Verify' })).toHaveProperty('disabled', true);
    await user.type(field, '999');
    expect((await screen.findByRole('alert')).textContent).toBe('Invalid or expired code.');
    expect((field as HTMLInputElement).value).toBe('123999');

    ok = true;
    await user.click(screen.getByRole('button', { name: 'Verify' }));
    expect(await screen.findByText("Verified — you're all set.")).toBeTruthy();
    // Nothing can move the page a second time in the pause.
    expect(screen.getByRole('button', { name: 'Skip for now' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Verify' })).toHaveProperty('disabled', true);
    await act(async () => vi.advanceTimersByTime(650));
    expect(onDone).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(100));
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it('a screen left during the pause does not move the page afterwards', async () => {
    const user = setup();
    host.on('user_verify_email_code', () => makeSession({ email_verified: true }));
    const { onDone, view } = mount();
    await user.type(await screen.findByLabelText('Verification code'), '123456');
    await screen.findByText("Verified — you're all set.");
    view.unmount();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(onDone).not.toHaveBeenCalled();
  });

  it('"Skip for now" leaves at once', async () => {
    const user = setup();
    const { onDone } = mount();
    await user.click(await screen.findByRole('button', { name: 'Skip for now' }));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(host.calls.filter((c) => c.name.startsWith('user_verify'))).toHaveLength(0);
  });
});

describe('EmailVerifyScreen: giving up a wait', () => {
  it.each(['Cancel', 'Escape'])('%s while verifying keeps the code and shows no error', async (how) => {
    const user = setup();
    host.on('user_cancel_wait', () => null);
    const late = deferred<unknown>();
    host.on('user_verify_email_code', () => late.promise);
    const { onDone } = mount();
    await user.type(await screen.findByLabelText('Verification code'), '123456');
    expect(await screen.findByRole('button', { name: 'Verifying…' })).toHaveProperty('disabled', true);
    if (how === 'Cancel') await user.click(screen.getByRole('button', { name: 'Cancel' }));
    else await user.keyboard('{Escape}');
    expect(screen.getByRole('button', { name: 'Verify' })).toHaveProperty('disabled', false);
    expect(screen.getByLabelText('Verification code')).toMatchObject({ disabled: false, value: '123456' });
    await act(async () => late.reject('Cancelled — nothing was changed.'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onDone).not.toHaveBeenCalled();
    expect(host.callsOf('user_cancel_wait')).toHaveLength(1);
  });
});
