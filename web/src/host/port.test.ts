import { describe, expect, it, vi } from 'vitest';
import { errorKind, errorText } from '../ui/messages';
import { CoreError, createWebkitHostPort } from './port';
import type { HostDispatcher } from './port';

interface FakeWindow {
  webkit?: { messageHandlers: { vorn: { postMessage: (t: string) => void } } };
  __vornHost?: HostDispatcher;
}

function setup() {
  const posted: string[] = [];
  const win: FakeWindow = { webkit: { messageHandlers: { vorn: { postMessage: (t) => posted.push(t) } } } };
  const port = createWebkitHostPort(win as unknown as Window);
  const host = win.__vornHost!;
  const sent = () => posted.map((t) => JSON.parse(t));
  return { win, port, host, posted, sent };
}

describe('webkit host port', () => {
  it('posts one JSON text per call with id, kind, name and args', () => {
    const { port, posted, sent } = setup();
    void port.invoke('project_load', { path: '/a.vorn' });
    void port.shell('quit_ready');
    void port.invoke('user_current');
    expect(posted.every((t) => typeof t === 'string')).toBe(true);
    const msgs = sent();
    expect(msgs.map((m) => Object.keys(m))).toEqual([
      ['id', 'kind', 'name', 'args'],
      ['id', 'kind', 'name', 'args'],
      ['id', 'kind', 'name', 'args'],
    ]);
    expect(msgs.map((m) => [m.kind, m.name, m.args])).toEqual([
      ['invoke', 'project_load', { path: '/a.vorn' }],
      ['shell', 'quit_ready', {}],
      ['invoke', 'user_current', {}],
    ]);
    const ids = msgs.map((m) => m.id);
    expect(new Set(ids).size).toBe(3);
    expect(ids.every((id) => Number.isInteger(id) && id > 0)).toBe(true);
  });

  it('settles each call by its id, in any order, with the decoded answer or the plain error text', async () => {
    const { port, host, sent } = setup();
    const a = port.invoke('project_load', { path: '/a' });
    const b = port.invoke('nope', {});
    const c = port.invoke('recent_projects');
    const [ia, ib, ic] = sent().map((m) => m.id);

    host.r(ic, true, '[{"id":"p","event_date":null}]');
    host.r(ib, false, '"Command nope not found"');
    host.r(ia, true, '{"name":"Ünïcode \\"q\\"","n":1.5}');
    host.r(ia, false, '"late duplicate"'); // ignored: already settled
    host.r(999, true, 'null'); // ignored: never asked

    await expect(c).resolves.toEqual([{ id: 'p', event_date: null }]);
    await expect(b).rejects.toEqual(new CoreError('Command nope not found'));
    await expect(a).resolves.toEqual({ name: 'Ünïcode "q"', n: 1.5 });
  });

  it('keeps a multi-line error text whole and rejects when the answer cannot be read', async () => {
    const { port, host, sent } = setup();
    const a = port.invoke('bridge_fetch_manifest', { eventId: 'x' });
    const b = port.invoke('render_presets');
    const [ia, ib] = sent().map((m) => m.id);
    host.r(ia, false, JSON.stringify('line one\nline two'));
    host.r(ib, true, '{not json');
    await expect(a).rejects.toThrow(new CoreError('line one\nline two'));
    await expect(b).rejects.toThrow(/^Malformed answer from the shell/);
  });

  it("rejects with the failure's text and the kind it came with", async () => {
    const { port, host, sent } = setup();
    const calls = [
      port.invoke('project_load', { path: '/gone.vorn' }),
      port.invoke('project_save'),
      port.invoke('user_current'),
      port.invoke('user_two_factor_disable'),
      port.invoke('render_presets'),
    ];
    const [ia, ib, ic, id, ie] = sent().map((m) => m.id);
    host.r(ia, false, JSON.stringify('“gone” is no longer in “/” (io: No such file or directory (os error 2))'), 'file_missing');
    host.r(ib, false, JSON.stringify('No kind (os error 2)'), null);
    host.r(ic, false, JSON.stringify('An older shell'));
    host.r(id, false, 'not quoted', 'twofa_required_by_policy');
    host.r(ie, true, '[]', 'project_file'); // an answer has no kind
    const got = await Promise.allSettled(calls);
    const reasons = got.map((r) => (r.status === 'rejected' ? r.reason : undefined));
    expect(reasons.map((r) => r instanceof CoreError)).toEqual([true, true, true, true, false]);
    expect(reasons.slice(0, 4).map((r) => [errorText(r), errorKind(r)])).toEqual([
      ['“gone” is no longer in “/” (io: No such file or directory (os error 2))', 'file_missing'],
      ['No kind (os error 2)', undefined],
      ['An older shell', undefined],
      ['not quoted', 'twofa_required_by_policy'],
    ]);
    // As a text it is the core's text alone, as the rejected strings were.
    expect(String(reasons[0])).toBe('“gone” is no longer in “/” (io: No such file or directory (os error 2))');
    expect(`${reasons[2]}`).toBe('An older shell');
    expect(got[4]).toEqual({ status: 'fulfilled', value: [] });
    // A string rejection, as tests and older code give, has no kind.
    expect(errorKind('“gone” is no longer in “/” (io: No such file or directory (os error 2))')).toBeUndefined();
  });

  it('rejects at once when no shell is there or the arguments cannot be sent', async () => {
    const port = createWebkitHostPort({} as unknown as Window);
    await expect(port.invoke('user_current')).rejects.toEqual(new CoreError('The Vorn Studio shell is not available.'));

    const { port: p2, posted } = setup();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(p2.invoke('project_save', cyclic)).rejects.toThrow(/^Could not send project_save: /);
    expect(posted).toEqual([]);
  });

  it('delivers events by name to every subscriber until it unsubscribes', async () => {
    const { port, host } = setup();
    const got: unknown[] = [];
    const other = vi.fn();
    const u1 = await port.listen('render:progress', (e) => got.push(['a', e.event, e.payload]));
    const u2 = await port.listen('render:progress', (e) => got.push(['b', e.payload]));
    await port.listen('bridge:progress', other);

    host.e('render:progress', '{"render_id":"r","done":false}');
    u1();
    u1(); // twice is harmless and does not end the other subscription
    host.e('render:progress', '{"done":true}');
    host.e('show-about-dialog', 'null');
    u2();
    host.e('render:progress', '{}');

    expect(got).toEqual([
      ['a', 'render:progress', { render_id: 'r', done: false }],
      ['b', { render_id: 'r', done: false }],
      ['b', { done: true }],
    ]);
    expect(other).not.toHaveBeenCalled();
    expect(port.recentEvents!.map((e) => e.event)).toEqual([
      'render:progress',
      'render:progress',
      'show-about-dialog',
      'render:progress',
    ]);
  });

  it('goes on delivering when one handler throws, and gives null for an unreadable payload', async () => {
    const { port, host } = setup();
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    await port.listen('file-drop', () => {
      throw new Error('boom');
    });
    await port.listen('file-drop', (e) => seen.push(e.payload));
    host.e('file-drop', '{"type":"drop","paths":["/a b/c.mp4"]}');
    host.e('file-drop', '{broken');
    expect(seen).toEqual([{ type: 'drop', paths: ['/a b/c.mp4'] }, null]);
    expect(spy).toHaveBeenCalled();
  });
});
