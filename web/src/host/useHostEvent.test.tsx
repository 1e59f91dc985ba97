import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost } from '../test/fakeHost';
import { setHostPort } from './index';
import { useHostEvent } from './useHostEvent';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  setHostPort(host);
});
afterEach(() => setHostPort(null));

function Probe({ seen, tag }: { seen: unknown[]; tag: string }) {
  useHostEvent<{ n: number }>('render:progress', (e) => seen.push([tag, e.payload.n]));
  return null;
}

describe('useHostEvent', () => {
  it('subscribes while mounted, always calls the latest handler, and ends on unmount', async () => {
    const seen: unknown[] = [];
    const view = render(<Probe seen={seen} tag="first" />);
    await act(async () => {});
    host.emit('render:progress', { n: 1 });
    view.rerender(<Probe seen={seen} tag="second" />);
    host.emit('render:progress', { n: 2 });
    expect(host.listenerCount('render:progress')).toBe(1);

    view.unmount();
    host.emit('render:progress', { n: 3 });
    expect(seen).toEqual([['first', 1], ['second', 2]]);
    expect(host.listenerCount('render:progress')).toBe(0);
  });

  it('ends a subscription whose answer arrives after the component went away', async () => {
    host.holdListen();
    const seen: unknown[] = [];
    const view = render(<Probe seen={seen} tag="x" />);
    view.unmount();
    await act(async () => host.releaseListen());
    host.emit('render:progress', { n: 1 });
    expect(seen).toEqual([]);
    expect(host.listenerCount('render:progress')).toBe(0);
  });
});
