import { render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from './host';
import { usePageProject, usePageRestart } from './pageRestart';
import type { Route } from './routes';
import { FakeHost } from './test/fakeHost';

afterEach(() => setHostPort(null));

function Shown({ route, setRoute }: { route: Route; setRoute: (r: Route) => void }) {
  const [notice] = usePageRestart(true, setRoute);
  usePageProject(route, true);
  return <div data-testid="notice">{notice ?? ''}</div>;
}

function host(restarted: unknown, load: (path: string) => unknown = (path) => ({ name: 'Ana & Ben', path })) {
  const h = new FakeHost();
  h.on('page_restarted', () => restarted);
  h.on('page_project', () => null);
  h.on('project_load', (a) => load(String((a as { path: string }).path)));
  setHostPort(h);
  return h;
}
const notice = () => screen.getByTestId('notice').textContent;

describe('the page loaded again after its web process ended', () => {
  it('reopens the project the page before had open, from its file, and says what happened', async () => {
    const h = host({ reason: 'memory', project: '/p/Ana.vorn', again: false });
    const setRoute = vi.fn();
    render(<Shown route={{ name: 'welcome' }} setRoute={setRoute} />);
    await waitFor(() => expect(notice()).toBe('The window ran out of memory and was loaded again. “Ana & Ben” is open again as it was last saved.'));
    expect(setRoute).toHaveBeenCalledWith({ name: 'editor', project: { name: 'Ana & Ben', path: '/p/Ana.vorn' }, path: '/p/Ana.vorn' });
    expect(h.calls.filter((c) => c.name === 'page_restarted')).toHaveLength(1);
  });

  it.each([
    ['no project was open', { reason: 'crashed', project: null }, "The window's page crashed and was loaded again."],
    ['it ended again soon after', { reason: 'memory', project: '/p/Big.vorn', again: true }, 'The window ran out of memory and was loaded again. It stopped again soon after it was loaded, so “Big.vorn” is left closed; open it from Home when you are ready.'],
  ])('%s: nothing is opened, the user is told', async (_name, restarted, said) => {
    const h = host(restarted);
    const setRoute = vi.fn();
    render(<Shown route={{ name: 'welcome' }} setRoute={setRoute} />);
    await waitFor(() => expect(notice()).toBe(said));
    expect(setRoute).not.toHaveBeenCalled();
    expect(h.calls.some((c) => c.name === 'project_load')).toBe(false);
  });

  it('a project that cannot be read is named with the reason', async () => {
    host({ reason: 'ended', project: '/p/Gone.vorn' }, () => {
      throw 'io: No such file or directory (os error 2)';
    });
    render(<Shown route={{ name: 'welcome' }} setRoute={vi.fn()} />);
    await waitFor(() => expect(notice()).toBe("The window's page stopped and was loaded again. “Gone.vorn” could not be opened again: io: No such file or directory (os error 2)"));
  });

  it('a page that was not loaded again says nothing; the shell learns the editor’s project on every route', async () => {
    const h = host(null);
    const { rerender } = render(<Shown route={{ name: 'welcome' }} setRoute={vi.fn()} />);
    rerender(<Shown route={{ name: 'editor', path: '/p/Ana.vorn' }} setRoute={vi.fn()} />);
    rerender(<Shown route={{ name: 'settings' }} setRoute={vi.fn()} />);
    await waitFor(() => expect(h.calls.filter((c) => c.name === 'page_project').map((c) => c.args)).toEqual([{ path: '' }, { path: '/p/Ana.vorn' }, { path: '' }]));
    expect(notice()).toBe('');
  });
});
