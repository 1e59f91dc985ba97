import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { deferred, FakeHost } from '../test/fakeHost';
import {
  invoke,
  localFileUrl,
  onBeforeQuit,
  onFileDrop,
  openDialog,
  openUrl,
  saveDialog,
  setHostPort,
  startHost,
} from './index';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  setHostPort(host);
});
afterEach(() => setHostPort(null));

const flushMicrotasks = () => new Promise((r) => setTimeout(r, 0));

describe('shell operations', () => {
  it.each([
    ['openDialog', () => openDialog({ multiple: true, title: 'Pick', filters: [{ name: 'Video', extensions: ['mp4'] }] }),
      'dialog_open', { multiple: true, title: 'Pick', filters: [{ name: 'Video', extensions: ['mp4'] }] }],
    ['openDialog (folder)', () => openDialog({ directory: true }), 'dialog_open', { directory: true }],
    ['saveDialog', () => saveDialog({ title: 'Save', defaultPath: '/home/u/a.vorn' }), 'dialog_save',
      { title: 'Save', defaultPath: '/home/u/a.vorn' }],
    ['openUrl', () => openUrl('https://example.org/'), 'open_url', { url: 'https://example.org/' }],
    ['openUrl with', () => openUrl('mailto:a@b.c', 'mail'), 'open_url', { url: 'mailto:a@b.c', with: 'mail' }],
    ['localFileUrl', () => localFileUrl('/home/u/My Film/a#1.mp4'), 'local_file_url', { path: '/home/u/My Film/a#1.mp4' }],
  ])('%s calls shell operation %s', async (_l, call, name, args) => {
    host.on(name, () => null);
    await call();
    expect(host.calls).toEqual([{ kind: 'shell', name, args }]);
  });

  it('passes the shell refusal of openUrl on to the caller', async () => {
    host.on('open_url', () => {
      throw 'unsupported scheme: file';
    });
    await expect(openUrl('file:///etc/passwd')).rejects.toBe('unsupported scheme: file');
  });

  it('asks once per path for a local-file address, and again after a failure', async () => {
    let n = 0;
    host.on('local_file_url', (a) => {
      n += 1;
      if (n === 1) throw 'not ready';
      return `http://127.0.0.1:1/t/${encodeURIComponent(String(a!.path))}`;
    });
    await expect(localFileUrl('/a.jpg')).rejects.toBe('not ready');
    await flushMicrotasks();
    const first = await localFileUrl('/a.jpg');
    expect(await localFileUrl('/a.jpg')).toBe(first);
    expect(await localFileUrl('/b.jpg')).not.toBe(first);
    expect(host.callsOf('local_file_url')).toHaveLength(3);
  });

  it('hands file-drop payloads to the drop handler until it ends', async () => {
    const drops: unknown[] = [];
    const stop = await onFileDrop((d) => drops.push(d));
    host.emit('file-drop', { type: 'enter', paths: ['/x.mp4'] });
    host.emit('file-drop', { type: 'leave' });
    stop();
    host.emit('file-drop', { type: 'drop', paths: ['/x.mp4'] });
    expect(drops).toEqual([{ type: 'enter', paths: ['/x.mp4'] }, { type: 'leave' }]);
  });
});

describe('quit handshake', () => {
  it('runs every pending flush to its end, failed ones included, before quit_ready', async () => {
    const order: string[] = [];
    host.on('quit_ready', () => {
      order.push('quit_ready');
      return null;
    });
    await startHost({ navigator: {} } as unknown as Window);
    const slowSave = deferred<void>();
    const offSave = onBeforeQuit(() => {
      order.push('save started');
      return slowSave.promise.then(() => order.push('save done'));
    });
    const offFailing = onBeforeQuit(() => {
      throw new Error('flush failed');
    });
    const removed = onBeforeQuit(() => order.push('removed ran'));
    removed();

    host.emit('app:before-quit', null);
    host.emit('app:before-quit', null); // a repeat while flushing starts nothing new
    await flushMicrotasks();
    expect(order).toEqual(['save started']);

    slowSave.resolve();
    await flushMicrotasks();
    expect(order).toEqual(['save started', 'save done', 'quit_ready']);
    expect(host.callsOf('quit_ready')).toEqual([{ kind: 'shell', name: 'quit_ready', args: undefined }]);
    offSave();
    offFailing();
  });
});

describe('automation hook', () => {
  it('exposes vornDebug only under WebDriver', async () => {
    host.on('quit_ready', () => null);
    const plain = { navigator: { webdriver: false } } as unknown as Window & { vornDebug?: unknown };
    await startHost(plain);
    expect(plain.vornDebug).toBeUndefined();

    const driven = { navigator: { webdriver: true } } as unknown as Window & {
      vornDebug: { invoke: typeof invoke; lastEvents: unknown[] };
    };
    await startHost(driven);
    await expect(driven.vornDebug.invoke('nope', {})).rejects.toBe('Command nope not found');
    host.emit('show-about-dialog', null);
    expect(driven.vornDebug.lastEvents).toEqual([{ event: 'show-about-dialog', payload: null }]);
  });
});
