import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from '../host';
import { deferred, FakeHost } from '../test/fakeHost';
import { makeSession, withUser } from '../test/fixtures';
import type { BridgeManifest, BridgePullResult } from '../types';
import { BridgeImportDialog } from './BridgeImportDialog';
import { PullFinishedNotice } from './PullFinishedNotice';
import { pullStore } from './pullStore';
import { demoManifest, progress, simulatedEvents } from './fixtures';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  host.on('user_current', () => makeSession());
  host.on('bridge_fetch_manifest', () => demoManifest());
  host.on('bridge_default_project_dir', (a) => `/home/u/Documents/Vorn Studio/${a!.projectName}`);
  setHostPort(host);
});
afterEach(() => {
  pullStore.reset();
  setHostPort(null);
});

function mount(props: Partial<Parameters<typeof BridgeImportDialog>[0]> = {}) {
  const onClose = vi.fn();
  const onImported = vi.fn(async () => {});
  const r = render(withUser(<BridgeImportDialog onClose={onClose} onImported={onImported} {...props} />));
  return { ...r, onClose, onImported };
}

async function toReadyWithDemo(user: ReturnType<typeof userEvent.setup>) {
  await user.click(await screen.findByRole('button', { name: 'Mobile event' }));
  const input = screen.getByRole('textbox');
  expect((input as HTMLInputElement).value).toBe('evt_demo_2026_06_17');
  await user.clear(input);
  await user.type(input, 'demo{Enter}');
  await screen.findByText('Bridge import — demo');
}

describe('BridgeImportDialog', () => {
  it('runs the demo through every phase and opens the project', async () => {
    const user = userEvent.setup();
    const pull = deferred<BridgePullResult>();
    host.on('bridge_pull', () => pull.promise);
    const { onImported } = mount();
    await toReadyWithDemo(user);
    expect(screen.getByText('wedding · 2026-06-17 · Tomas + Ilse')).toBeTruthy();
    expect(screen.getByText(/Total payload · 47\.9 MB\. Links expire in 60 min\./)).toBeTruthy();
    expect(host.callsOf('bridge_fetch_manifest')[0].args).toEqual({ eventId: 'demo' });
    expect((screen.getByDisplayValue('/home/u/Documents/Vorn Studio/Bridge import — demo') as HTMLInputElement).value).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Download & Create Project' }));
    const req = host.callsOf('bridge_pull')[0].args!.req as { project_dir: string; project_name: string; manifest: BridgeManifest };
    expect(req.project_dir).toBe('/home/u/Documents/Vorn Studio/Bridge import — demo');
    expect(req.project_name).toBe('Bridge import — demo');
    expect(screen.getByText('Overall progress · 0 / 4 assets')).toBeTruthy();
    expect(screen.getByTestId('bridge-rate').textContent).toBe('calculating…');

    act(() => simulatedEvents('demo_clip_01', 25400000, 0).slice(0, 3).forEach((e) => host.emit('bridge:progress', e)));
    expect(screen.getByText('ceremony_01.mov', { selector: 'div' })).toBeTruthy();
    expect(screen.getByText('50%')).toBeTruthy();

    act(() => host.emit('bridge:progress', progress({ completed_assets: 4, done: true })));
    expect(screen.getByTestId('bridge-overall-percent').textContent).toBe('100%');
    await act(async () => pull.resolve({ project_path: '/p/Bridge.vorn', project_id: 'x', assets_downloaded: 4 }));
    expect(screen.getByText('✓ 4 assets downloaded')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Open Project' }));
    expect(onImported).toHaveBeenCalledWith('/p/Bridge.vorn');
  });

  it('a download that receives nothing says so, and Cancel import stops the pull with the core’s sentence', async () => {
    const user = userEvent.setup();
    const pull = deferred<BridgePullResult>();
    host.on('bridge_pull', () => pull.promise);
    host.on('bridge_cancel_pull', () => {
      pull.reject('The import of “Bridge import — demo” was stopped. What was downloaded stays in “/p”, and running the import again resumes it.');
      return null;
    });
    mount();
    await toReadyWithDemo(user);
    await user.click(screen.getByRole('button', { name: 'Download & Create Project' }));
    // A few seconds without a byte are no news; from five on the view tells it, and it goes when bytes come again.
    const waiting = (ms: number, done = 1000) =>
      act(() => host.emit('bridge:progress', progress({ asset_id: 'demo_clip_01', bytes_done: done, bytes_total: 25400000, waiting_ms: ms })));
    waiting(2000);
    expect(screen.queryByTestId('bridge-waiting')).toBeNull();
    waiting(12400);
    expect(screen.getByTestId('bridge-waiting').textContent).toContain('Nothing has arrived for 12 s — the server of ceremony_01.mov may have stopped sending.');
    act(() => host.emit('bridge:progress', progress({ asset_id: 'demo_clip_01', bytes_done: 70000, bytes_total: 25400000 })));
    expect(screen.queryByTestId('bridge-waiting')).toBeNull();
    waiting(6000, 70000);
    expect(screen.getByTestId('bridge-waiting')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Cancel import' }));
    expect(host.callsOf('bridge_cancel_pull')).toHaveLength(1);
    expect(await screen.findByText(/was stopped\. What was downloaded stays in “\/p”, and running the import again resumes it\./)).toBeTruthy();
    expect(screen.queryByTestId('bridge-pull-progress')).toBeNull();
  });

  it('a failed open shows its text in the dialog and keeps Open Project', async () => {
    const user = userEvent.setup();
    host.on('bridge_pull', () => ({ project_path: '/p/x.vorn', project_id: 'x', assets_downloaded: 1 }));
    const onImported = vi.fn(async () => {
      throw 'io: No such file or directory (os error 2)';
    });
    mount({ onImported });
    await toReadyWithDemo(user);
    await user.click(screen.getByRole('button', { name: 'Download & Create Project' }));
    await user.click(await screen.findByRole('button', { name: 'Open Project' }));
    expect((await screen.findByRole('alert')).textContent).toBe('io: No such file or directory (os error 2)');
    expect(screen.getByRole('button', { name: 'Open Project' })).toBeTruthy();
  });

  it('a refused pull goes back to the ready state with folder and name kept', async () => {
    const user = userEvent.setup();
    host.on('bridge_pull', () => {
      throw 'A project file already exists at /p/x.vorn.';
    });
    mount();
    await toReadyWithDemo(user);
    const name = screen.getByDisplayValue('Bridge import — demo');
    await user.clear(name);
    await user.type(name, 'Second');
    await user.click(screen.getByRole('button', { name: 'Download & Create Project' }));
    expect((await screen.findByRole('alert')).textContent).toBe('A project file already exists at /p/x.vorn.');
    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByDisplayValue('Second')).toBeTruthy();
  });

  it('blank and relative folders are never sent', async () => {
    const user = userEvent.setup();
    host.on('bridge_scan_local_folder', () => demoManifest());
    mount();
    const input = await screen.findByRole('textbox');
    expect(document.activeElement).toBe(input);
    const scan = screen.getByRole('button', { name: 'Scan folder' }) as HTMLButtonElement;
    expect(scan.disabled).toBe(true);
    await user.type(input, '   ');
    expect(scan.disabled).toBe(true);
    await user.clear(input);
    await user.type(input, 'media/event{Enter}');
    expect(scan.disabled).toBe(true);
    expect(screen.getByText('Give the folder\'s full path, starting with "/".')).toBeTruthy();
    expect(host.callsOf('bridge_scan_local_folder')).toHaveLength(0);
    await user.clear(input);
    await user.type(input, '/media/event{Enter}');
    await screen.findByText('Download & Create Project');
    expect(host.callsOf('bridge_scan_local_folder')[0].args).toEqual({ folder: '/media/event' });
  });

  it('a fetch answer after the dialog closed changes nothing; the subscription ends on close', async () => {
    const user = userEvent.setup();
    const fetch = deferred<BridgeManifest>();
    host.on('bridge_fetch_manifest', () => fetch.promise);
    host.holdListen();
    const { onClose, unmount } = mount();
    await user.click(await screen.findByRole('button', { name: 'Mobile event' }));
    await user.click(screen.getByRole('button', { name: 'Fetch manifest' }));
    expect(screen.getByRole('button', { name: 'Scanning…' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalled();
    unmount();
    await act(async () => fetch.resolve(demoManifest()));
    expect(host.callsOf('bridge_default_project_dir')).toHaveLength(0);
    await act(async () => host.releaseListen());
    await waitFor(() => expect(host.listenerCount('bridge:progress')).toBe(0));
  });

  it('a failed fetch shows the text verbatim; Switch to Local folder returns to the folder mode', async () => {
    const user = userEvent.setup();
    host.on('bridge_fetch_manifest', () => {
      throw "Forbidden — you aren't a collaborator on this event.";
    });
    mount();
    await user.click(await screen.findByRole('button', { name: 'Mobile event' }));
    expect(screen.getByRole('button', { name: 'Mobile event' }).getAttribute('aria-pressed')).toBe('true');
    await user.click(screen.getByRole('button', { name: 'Fetch manifest' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe("Forbidden — you aren't a collaborator on this event.");
    expect(getComputedStyle(alert).color).toBe('rgb(255, 93, 93)');
    await user.click(screen.getByRole('button', { name: 'Switch to Local folder' }));
    expect(screen.getByRole('button', { name: 'Local folder' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByPlaceholderText('/path/to/event-folder')).toBeTruthy();
  });

  it('progress events outside a pull are ignored', async () => {
    const user = userEvent.setup();
    host.on('bridge_pull', () => new Promise(() => {}));
    mount();
    await toReadyWithDemo(user);
    act(() => host.emit('bridge:progress', progress({ asset_id: 'demo_clip_01', bytes_done: 9, bytes_total: 9, completed_assets: 1 })));
    await user.click(screen.getByRole('button', { name: 'Download & Create Project' }));
    expect(screen.getByText('Overall progress · 0 / 4 assets')).toBeTruthy();
  });

  it('a scanned folder says its files were imported, and its summary has no empty parts', async () => {
    const user = userEvent.setup();
    const scanned = demoManifest();
    scanned.event = { ...scanned.event, couple_or_principals: [], name: 'event-media' };
    scanned.assets = scanned.assets.map((a) => ({ ...a, local_path: `/media/event/${a.filename}` }));
    scanned.beds = [];
    scanned.expires_at = new Date(Date.now() + 315360000000).toISOString();
    host.on('bridge_scan_local_folder', () => scanned);
    host.on('bridge_pull', () => ({ project_path: '/p/e.vorn', project_id: 'x', assets_downloaded: 3 }));
    mount();
    await user.type(screen.getByRole('textbox'), '/media/event{Enter}');
    expect(await screen.findByText('wedding · 2026-06-17')).toBeTruthy();
    // Files used in place have no links that could run out (the scan dates them ten years ahead).
    expect(screen.getByText(/^Total payload · 43\.8 MB\.$/)).toBeTruthy();
    expect(screen.queryByText(/Links expire/)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Download & Create Project' }));
    expect(await screen.findByText('✓ 3 files imported')).toBeTruthy();
  });

  it('a scanned folder names the files it skipped, before the pull and in its last line', async () => {
    const user = userEvent.setup();
    const scanned = demoManifest();
    scanned.assets = scanned.assets.map((a) => ({ ...a, local_path: `/media/event/${a.filename}` }));
    scanned.beds = [];
    scanned.skipped = ['broken.jpg', 'junk.mp4'];
    host.on('bridge_scan_local_folder', () => scanned);
    host.on('bridge_pull', () => ({ project_path: '/p/e.vorn', project_id: 'x', assets_downloaded: 3 }));
    mount();
    await user.type(screen.getByRole('textbox'), '/media/event{Enter}');
    expect((await screen.findByTestId('bridge-skipped')).textContent).toBe('2 skipped (no picture or not media): broken.jpg, junk.mp4');
    await user.click(screen.getByRole('button', { name: 'Download & Create Project' }));
    expect(await screen.findByText('✓ 3 files imported · 2 skipped (no picture or not media): broken.jpg, junk.mp4')).toBeTruthy();
  });

  it('nothing to import makes no project: a junk-only folder is refused, an empty package cannot be pulled', async () => {
    const user = userEvent.setup();
    const refusal = 'Nothing in “Party” can be imported — 2 skipped (no picture or not media): a.mp4, b.jpg. (No supported media files found in that folder.)';
    host.on('bridge_scan_local_folder', () => Promise.reject(refusal));
    mount();
    await user.type(screen.getByRole('textbox'), '/media/Party{Enter}');
    expect(await screen.findByText(refusal)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Download & Create Project' })).toBeNull();

    // A package that reached the dialog with nothing in it (an older core, an empty event).
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    const empty = demoManifest();
    empty.event.name = 'Party';
    empty.assets = [];
    empty.beds = [];
    empty.skipped = ['a.mp4'];
    host.on('bridge_scan_local_folder', () => empty);
    await user.click(screen.getByRole('button', { name: 'Scan folder' }));
    expect((await screen.findByTestId('bridge-nothing')).textContent).toContain('Nothing in “Party” can be imported');
    const create = screen.getByRole('button', { name: 'Download & Create Project' });
    expect((create as HTMLButtonElement).disabled).toBe(true);
    await user.type(screen.getByDisplayValue('Party'), '{Enter}');
    expect(host.callsOf('bridge_pull')).toHaveLength(0);
  });

  it('the dialog can be left while pulling; reopened it shows the pull, and Home tells its end', async () => {
    const user = userEvent.setup();
    const pull = deferred<BridgePullResult>();
    host.on('bridge_pull', () => pull.promise);
    const first = mount();
    await toReadyWithDemo(user);
    await user.click(screen.getByRole('button', { name: 'Download & Create Project' }));
    act(() => simulatedEvents('demo_clip_01', 25400000, 0).slice(0, 3).forEach((e) => host.emit('bridge:progress', e)));
    await user.keyboard('{Escape}');
    expect(first.onClose).toHaveBeenCalled();
    first.unmount();

    // Progress goes on while nobody watches; the dialog opened again shows where the pull is.
    act(() => simulatedEvents('demo_clip_01', 25400000, 0).slice(3).forEach((e) => host.emit('bridge:progress', e)));
    const again = mount();
    expect(screen.getByTestId('bridge-pull-progress')).toBeTruthy();
    expect(screen.getByText('Overall progress · 1 / 4 assets')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(again.onClose).toHaveBeenCalled();
    again.unmount();

    const onOpen = vi.fn(async () => {});
    render(<PullFinishedNotice watching={false} onOpen={onOpen} onEnded={() => {}} />);
    expect(screen.queryByTestId('pull-notice')).toBeNull();
    await act(async () => pull.resolve({ project_path: '/p/Bridge.vorn', project_id: 'x', assets_downloaded: 4 }));
    expect(screen.getByTestId('pull-notice').textContent).toContain('Event "Bridge import — demo" imported —');
    await user.click(screen.getByRole('button', { name: 'Open' }));
    expect(onOpen).toHaveBeenCalledWith('/p/Bridge.vorn');
    expect(host.callsOf('bridge_pull')).toHaveLength(1);
  });
});
