import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createNavigate, useLeaveGuard } from './navigation';
import type { LeaveGuard } from './navigation';
import type { Route } from './routes';
import { deferred } from './test/fakeHost';

function Guarded({ guard }: { guard: LeaveGuard | null }) {
  useLeaveGuard(guard);
  return null;
}

afterEach(() => vi.useRealTimers());

describe('navigate', () => {
  it('waits for the leaving screen, cancels on false, ignores a second move while waiting', async () => {
    const flush = deferred<boolean>();
    const guard = vi.fn(() => flush.promise);
    render(<Guarded guard={guard} />);
    const setRoute = vi.fn<(r: Route) => void>();
    const navigate = createNavigate(setRoute);

    const first = navigate({ name: 'welcome' });
    expect(await navigate({ name: 'settings' })).toBe(false);
    expect(setRoute).not.toHaveBeenCalled();
    await act(async () => flush.resolve(false));
    expect(await first).toBe(false);
    expect(setRoute).not.toHaveBeenCalled();
    expect(guard).toHaveBeenCalledTimes(1);

    // Forced: the guard is not asked.
    expect(await navigate({ name: 'welcome' }, { force: true })).toBe(true);
    expect(setRoute).toHaveBeenCalledWith({ name: 'welcome' });
    expect(guard).toHaveBeenCalledTimes(1);
  });

  it('a guard that fails keeps the screen; one that never answers is given about two seconds', async () => {
    vi.useFakeTimers();
    const setRoute = vi.fn<(r: Route) => void>();
    const navigate = createNavigate(setRoute);
    const view = render(<Guarded guard={() => Promise.reject('disk full')} />);
    expect(await navigate({ name: 'welcome' })).toBe(false);
    view.unmount();

    render(<Guarded guard={() => new Promise<boolean>(() => undefined)} />);
    const move = navigate({ name: 'new-project' });
    await vi.advanceTimersByTimeAsync(1900);
    expect(setRoute).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(await move).toBe(true);
    expect(setRoute).toHaveBeenCalledWith({ name: 'new-project' });
  });

  it('a guard that went away with its screen is not asked', async () => {
    const guard = vi.fn(async () => false);
    const view = render(<Guarded guard={guard} />);
    view.unmount();
    const setRoute = vi.fn<(r: Route) => void>();
    expect(await createNavigate(setRoute)({ name: 'welcome' })).toBe(true);
    expect(guard).not.toHaveBeenCalled();
  });
});
