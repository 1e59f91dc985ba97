import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort, startHost } from '../host';
import { createNavigate } from '../navigation';
import type { Route } from '../routes';
import { deferred } from '../test/fakeHost';
import type { Project } from '../types';
import { useMenuEdit } from '../menuEdit';
import { Modal } from '../ui/Modal';
import { EditorScreen } from './EditorScreen';
import { onRegionRender } from './profiling';
import { clip, item, project } from './test/fixtures';
import { FakeCore, importedItem, installFakeCore } from './test/fakeCore';

const PATH = '/proj/p.vorn';
let core: FakeCore;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame', 'queueMicrotask'] });
  core = installFakeCore();
  // The preview's elements have opened their files (its seeks wait for that), with no frame yet.
  vi.spyOn(HTMLMediaElement.prototype, 'readyState', 'get').mockReturnValue(1);
});
afterEach(() => {
  vi.useRealTimers();
  setHostPort(null);
});

const pool = [item('v1', 'video', 3000), item('v2', 'video', 3000), item('ph', 'photo', 2500), item('au', 'audio', 60000)];
const twoClips = () => project({ media_pool: pool }, { video_track: [clip('v1', 0, 3000), clip('v2', 0, 3000)] });

function open(p: Project = twoClips(), extra: React.ReactNode = null) {
  const routes: Route[] = [];
  const navigate = createNavigate((r) => routes.push(r));
  const utils = render(
    <>
      <EditorScreen route={{ name: 'editor', project: p, path: PATH }} navigate={navigate} />
      {extra}
    </>,
  );
  return { ...utils, routes };
}

// The App's listener for the menu's Undo and Redo.
function MenuEdit() {
  useMenuEdit();
  return null;
}

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const key = (code: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { code, key: init.key ?? code, ...init });
const trackOf = (p: Project | undefined) => p?.timeline.video_track.map((c) => [c.media_id, c.in_ms, c.out_ms]);
const clips = () => screen.queryAllByTestId('clip-block');
// Items in the pool, mounted or not (the grid mounts only the tiles near its view).
const poolCount = () => Number(screen.getByTestId('media-grid').dataset.count);
const playheadTo = (ms: number) => {
  // A click on the ruler seeks; jsdom lays nothing out, so the x is the time at 40 px/s.
  fireEvent.click(screen.getByTestId('ruler'), { clientX: (ms / 1000) * 40 });
};

describe('autosave in the editor', () => {
  it('saves once after opening, and an edit followed at once by Back is on disk before the move', async () => {
    const { routes } = open();
    await tick(500);
    expect(core.saves).toHaveLength(1);
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[2]);
    fireEvent.click(screen.getByLabelText('Back to projects'));
    await tick(0);
    await tick(0);
    expect(trackOf(core.saved(PATH))).toEqual([['v1', 0, 3000], ['v2', 0, 3000], ['ph', 0, 2500]]);
    expect(routes).toEqual([{ name: 'welcome' }]);
  });

  it('a failing save keeps the editor open with Retry and "Leave without saving"', async () => {
    const { routes } = open();
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[2]); // an edit: a change to keep
    core.failSaves = 'Disk is full';
    await tick(500);
    expect(screen.getByTestId('save-indicator').textContent).toBe('Save failed');
    fireEvent.click(screen.getByLabelText('Back to projects'));
    await tick(0);
    await tick(0);
    expect(routes).toEqual([]);
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Disk is full');
    core.failSaves = null;
    fireEvent.click(within(dialog).getByText('Retry'));
    await tick(0);
    await tick(0);
    expect(routes).toEqual([{ name: 'welcome' }]);
  });

  it('a click on "Save failed" retries at once, and the backoff retries on its own', async () => {
    open();
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[2]); // an edit: a change to keep
    core.failSaves = 'busy';
    await tick(500);
    expect(core.callsOf('project_save')).toHaveLength(1);
    fireEvent.click(screen.getByTestId('save-indicator'));
    await tick(0);
    expect(core.callsOf('project_save')).toHaveLength(2);
    core.failSaves = null;
    await tick(4999);
    expect(core.callsOf('project_save')).toHaveLength(2);
    await tick(1);
    expect(core.callsOf('project_save')).toHaveLength(3);
    expect(screen.getByTestId('save-indicator').textContent).toBe('All changes saved');
  });

  it('Ctrl+S saves now and splits nothing; app:before-quit saves, then answers quit_ready', async () => {
    await act(() => startHost());
    open();
    await tick(500);
    playheadTo(1500);
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[0]);
    key('KeyS', { ctrlKey: true, key: 's' });
    await tick(0);
    expect(trackOf(core.saved(PATH))).toHaveLength(3);
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[1]);
    act(() => core.emit('app:before-quit'));
    await tick(0);
    await tick(0);
    await tick(0);
    expect(trackOf(core.saved(PATH))).toHaveLength(4);
    const order = core.calls.filter((c) => c.name === 'project_save' || c.name === 'quit_ready').map((c) => c.name);
    expect(order.at(-1)).toBe('quit_ready');
  });
  it('a project opened from a read-only disk shows no failure and leaves at once while it is unchanged', async () => {
    const { routes } = open();
    core.failSaves = 'io: Read-only file system (os error 30)';
    await tick(500);
    await tick(1000);
    expect(core.callsOf('project_save')).toHaveLength(1);
    expect(screen.getByTestId('save-indicator').textContent).not.toBe('Save failed');
    fireEvent.click(screen.getByLabelText('Back to projects'));
    await tick(0);
    await tick(0);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(routes).toEqual([{ name: 'welcome' }]);
  });
  it('an unchanged project on a read-only disk goes to Settings and back as it was opened', async () => {
    const { routes } = open();
    core.failSaves = 'io: Read-only file system (os error 30)';
    await tick(500);
    fireEvent.click(screen.getByText('Settings'));
    await tick(0);
    await tick(0);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(((routes[0] as Route).from as Route).unsaved).toBeUndefined();
  });
  it('an edit a read-only disk refused, left for Settings without saving, is still told as unsaved back in the editor', async () => {
    const { routes, unmount } = open();
    core.failSaves = 'io: Read-only file system (os error 30)';
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[2]); // an edit the disk cannot take
    await tick(500);
    fireEvent.click(screen.getByText('Settings'));
    await tick(0);
    await tick(0);
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Leave without saving'));
    await tick(0);
    const back = (routes[0] as Route).from as Route;
    expect(trackOf(back.project)).toHaveLength(3);
    unmount();
    // Settings' Done opens the editor again on the route it came from.
    const again: Route[] = [];
    render(<EditorScreen route={back} navigate={createNavigate((r) => again.push(r))} />);
    await tick(500);
    expect(screen.getByTestId('save-indicator').textContent).toBe('Save failed');
    fireEvent.click(screen.getByLabelText('Back to projects'));
    await tick(0);
    await tick(0);
    expect(screen.getByRole('dialog').textContent).toContain("This project isn't saved");
    expect(again).toEqual([]);
  });
});

describe('quitting with a failed save', () => {
  it('asks as Back does: Cancel stays (quit_cancel), a Retry that saves quits', async () => {
    await act(() => startHost());
    open();
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[2]); // an edit: a change to keep
    core.failSaves = 'Permission denied';
    await tick(500);
    const quitCalls = () => core.calls.filter((c) => c.name.startsWith('quit_')).map((c) => c.name);
    act(() => core.emit('app:before-quit'));
    for (let i = 0; i < 4; i++) await tick(0);
    // The shell is told to wait for the user; nothing quits yet.
    expect(quitCalls()).toEqual(['quit_hold']);
    let dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain("This project isn't saved");
    expect(dialog.textContent).toContain('Permission denied');
    fireEvent.click(within(dialog).getByText('Cancel'));
    await tick(0);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(quitCalls()).toEqual(['quit_hold', 'quit_cancel']);

    act(() => core.emit('app:before-quit'));
    for (let i = 0; i < 4; i++) await tick(0);
    dialog = screen.getByRole('dialog');
    fireEvent.click(within(dialog).getByText('Retry'));
    for (let i = 0; i < 4; i++) await tick(0);
    // Still failing: the dialog stays and nothing quits.
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(quitCalls()).toEqual(['quit_hold', 'quit_cancel', 'quit_hold']);
    core.failSaves = null;
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Retry'));
    for (let i = 0; i < 4; i++) await tick(0);
    expect(core.saved(PATH)).toBeTruthy();
    expect(quitCalls().at(-1)).toBe('quit_ready');
  });

  it('"Leave without saving" quits at once', async () => {
    await act(() => startHost());
    open();
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[2]); // an edit: a change to keep
    core.failSaves = 'Permission denied';
    await tick(500);
    act(() => core.emit('app:before-quit'));
    for (let i = 0; i < 4; i++) await tick(0);
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Leave without saving'));
    await tick(0);
    expect(core.calls.filter((c) => c.name.startsWith('quit_')).map((c) => c.name)).toEqual(['quit_hold', 'quit_ready']);
  });
});

describe('keys', () => {
  it('S splits under the playhead; Delete removes the selected clip and nothing without a selection', async () => {
    open();
    playheadTo(1000);
    key('KeyS');
    expect(clips()).toHaveLength(3);
    key('Delete');
    expect(clips()).toHaveLength(3);
    fireEvent.click(clips()[2]);
    key('Delete');
    expect(clips()).toHaveLength(2);
  });

  it('typing into a field changes nothing', () => {
    open(twoClips(), <input data-testid="field" />);
    playheadTo(1000);
    const field = screen.getByTestId('field');
    fireEvent.keyDown(field, { code: 'KeyS', key: 's' });
    fireEvent.keyDown(field, { code: 'Space', key: ' ' });
    expect(clips()).toHaveLength(2);
    expect(screen.getByTestId('play').textContent).toBe('▶');
  });

  it('Ctrl+Z on a slider or a list undoes the editor; in a text or number field it stays the field\'s; plain keys stay with every control', () => {
    open(twoClips(), (
      <>
        <input data-testid="text" />
        <input data-testid="number" type="number" />
        <input data-testid="slider" type="range" />
        <select data-testid="list"><option>a</option></select>
      </>
    ));
    playheadTo(1000);
    key('KeyS');
    expect(clips()).toHaveLength(3);
    for (const id of ['text', 'number']) fireEvent.keyDown(screen.getByTestId(id), { code: 'KeyZ', key: 'z', ctrlKey: true });
    expect(clips()).toHaveLength(3);
    for (const id of ['slider', 'list']) {
      fireEvent.keyDown(screen.getByTestId(id), { code: 'KeyS', key: 's' });
      fireEvent.keyDown(screen.getByTestId(id), { code: 'Space', key: ' ' });
    }
    expect(clips()).toHaveLength(3);
    expect(screen.getByTestId('play').textContent).toBe('▶');
    fireEvent.keyDown(screen.getByTestId('slider'), { code: 'KeyZ', key: 'z', ctrlKey: true });
    expect(clips()).toHaveLength(2);
    fireEvent.keyDown(screen.getByTestId('list'), { code: 'KeyZ', key: 'z', ctrlKey: true, shiftKey: true });
    expect(clips()).toHaveLength(3);
  });

  it('Edit → Undo and Redo run the editor\'s history; with a text field focused they are the field\'s; behind a dialog nothing', () => {
    const fieldKeys: string[] = [];
    const { rerender } = open(twoClips(), (
      <>
        <MenuEdit />
        <input
          data-testid="text"
          onKeyDown={(e) => {
            fieldKeys.push(`${e.ctrlKey ? 'Ctrl+' : ''}${e.code}`);
            e.preventDefault();
          }}
        />
      </>
    ));
    playheadTo(1000);
    key('KeyS');
    expect(clips()).toHaveLength(3);
    act(() => core.emit('menu:undo'));
    expect(clips()).toHaveLength(2);
    act(() => core.emit('menu:redo'));
    expect(clips()).toHaveLength(3);
    act(() => screen.getByTestId('text').focus());
    act(() => core.emit('menu:undo'));
    act(() => core.emit('menu:redo'));
    expect(clips()).toHaveLength(3);
    expect(fieldKeys).toEqual(['Ctrl+KeyZ', 'Ctrl+KeyY']);
    act(() => screen.getByTestId('text').blur());
    rerender(
      <>
        <EditorScreen route={{ name: 'editor', project: twoClips(), path: PATH }} navigate={createNavigate(() => undefined)} />
        <MenuEdit />
        <Modal onClose={() => undefined} label="About"><button>ok</button></Modal>
      </>,
    );
    act(() => core.emit('menu:undo'));
    expect(clips()).toHaveLength(3);
  });

  it('behind a dialog S, Delete and Space change nothing, and Escape only closes the dialog', () => {
    const onClose = vi.fn();
    open(twoClips(), <Modal onClose={onClose} label="About"><button>ok</button></Modal>);
    playheadTo(1000);
    fireEvent.click(clips()[0]);
    key('KeyS');
    key('Delete');
    key('Space', { key: ' ' });
    key('Escape', { key: 'Escape' });
    expect(clips()).toHaveLength(2);
    expect(screen.getByTestId('play').textContent).toBe('▶');
    expect(onClose).toHaveBeenCalled();
    expect(clips()[0].style.outline).toContain('solid');
  });

  it('Escape clears the selection first, then the marks; with a menu open it closes the menu and does the same', () => {
    open();
    playheadTo(500);
    key('KeyI');
    playheadTo(2500);
    key('KeyO');
    fireEvent.click(clips()[1]);
    fireEvent.contextMenu(screen.getByTestId('row-text'));
    expect(screen.getByTestId('add-text-menu')).toBeTruthy();
    key('Escape', { key: 'Escape' });
    expect(screen.queryByTestId('add-text-menu')).toBeNull();
    expect(clips()[1].style.outline).toBe('');
    expect(screen.getByTitle('Clear marks')).not.toHaveProperty('disabled', true);
    key('Escape', { key: 'Escape' });
    expect(screen.getByTitle('Clear marks')).toHaveProperty('disabled', true);
  });

  it('each shortcut reads the same in the stats panel and the tooltips, and each text kind has one name', () => {
    open();
    fireEvent.click(screen.getByTitle('Project stats and keyboard shortcuts'));
    const rows = new Map(
      [...within(screen.getByTestId('stats')).getAllByText((_, el) => el?.tagName === 'KBD')].map((k) => [k.nextElementSibling?.textContent, k.textContent]),
    );
    expect(rows.get('Undo')).toBe('Ctrl+Z');
    expect(rows.get('Redo')).toBe('Ctrl+Y');
    expect(rows.get('Zoom in / out')).toBe('Ctrl+Plus / Ctrl+Minus');
    expect(rows.get('Remove selected clip')).toBe('Del');
    for (const title of ['Undo (Ctrl+Z)', 'Redo (Ctrl+Y)', 'Zoom in · Ctrl+Plus', 'Zoom out · Ctrl+Minus', 'Remove selected clip (Del)', 'Play (Space)'])
      expect(screen.getByTitle(title)).toBeTruthy();

    expect(screen.getByRole('tab', { name: /text/i }).title).toBe('Add captions, titles, and lower thirds on the text track');
    fireEvent.contextMenu(screen.getByTestId('row-text'));
    expect(within(screen.getByTestId('add-text-menu')).getByText('Add lower third')).toBeTruthy();
    key('Escape', { key: 'Escape' });
    fireEvent.click(screen.getByRole('tab', { name: /text/i }));
    expect(screen.getByRole('button', { name: '+ Lower third' })).toBeTruthy();
  });

  it('modified keys outside the table do nothing; Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, and the selected clip stays selected where it went', () => {
    open();
    playheadTo(1000);
    key('KeyS', { altKey: true });
    key('KeyI', { ctrlKey: true });
    expect(clips()).toHaveLength(2);
    key('KeyS');
    expect(clips()).toHaveLength(3);
    fireEvent.click(clips()[2]);
    key('KeyZ', { ctrlKey: true });
    expect(clips()).toHaveLength(2);
    // The split undone, the clip that was third is second, and still the selected one.
    expect(clips().map((c) => c.style.outline.includes('solid'))).toEqual([false, true]);
    key('KeyZ', { ctrlKey: true, shiftKey: true });
    expect(clips()).toHaveLength(3);
    expect(clips().map((c) => c.style.outline.includes('solid'))).toEqual([false, false, true]);
    key('KeyZ', { ctrlKey: true });
    key('KeyY', { ctrlKey: true });
    expect(clips()).toHaveLength(3);
    key('Delete');
    expect(clips()).toHaveLength(2);
  });
});

describe('media pool', () => {
  it('counts imported and skipped items, shows failures in the danger colour, and clears only its own status', async () => {
    open(project());
    core.importScript = () => [{ Ok: importedItem('a', 'video') }, { Err: 'unsupported file: x.txt', kind: 'unsupported', detail: 'x.txt' }, { Ok: importedItem('b', 'photo') }];
    act(() => core.emit('file-drop', { type: 'drop', paths: ['/a.mp4', '/x.txt', '/b.jpg'] }));
    expect(screen.getByTestId('import-status').textContent).toBe('Ingesting 3 items…');
    await tick(0);
    expect(screen.getByTestId('import-status').textContent).toBe('✓ 2 files imported · 1 skipped: x.txt — not a photo, video or audio file');
    expect(poolCount()).toBe(2);
    await tick(3000);
    core.importScript = () => [{ Err: "bad.mp4 can't be read: no picture in it", kind: 'unreadable', name: 'bad.mp4', detail: 'no picture in it' }];
    act(() => core.emit('file-drop', { type: 'drop', paths: ['/bad.mp4'] }));
    await tick(0);
    const status = screen.getByTestId('import-status');
    expect(status.textContent).toBe("No files imported · 1 skipped: bad.mp4 — can't be read: no picture in it");
    expect(status.style.color).toContain('danger');
    await tick(1500); // the first import's timer runs out: not this status
    expect(screen.getByTestId('import-status').textContent).toContain('No files imported');
    core.importScript = () => Promise.reject('Save the project first');
    act(() => core.emit('file-drop', { type: 'drop', paths: ['/c.mp4'] }));
    await tick(0);
    expect(screen.getByTestId('import-status').textContent).toBe('Import failed: Save the project first');
    expect(screen.getByTestId('import-status').style.color).toContain('danger');
  });

  it('an import answer landing during a trim is its own undo step', async () => {
    open();
    const held = deferred<ReturnType<NonNullable<FakeCore['importScript']>>>();
    core.importScript = () => held.promise as never;
    act(() => core.emit('file-drop', { type: 'drop', paths: ['/a.mp4'] }));
    const handle = within(clips()[0]).getByTestId('trim-right');
    fireEvent.mouseDown(handle, { button: 0, clientX: 120 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 100 });
    held.resolve([{ Ok: importedItem('a', 'video') }]);
    await tick(0);
    fireEvent.mouseMove(window, { buttons: 1, clientX: 80 });
    fireEvent.mouseUp(window);
    await tick(0);
    expect(poolCount()).toBe(5);
    fireEvent.click(screen.getByTitle('Undo (Ctrl+Z)'));
    expect(poolCount()).toBe(5);
    fireEvent.click(screen.getByTitle('Undo (Ctrl+Z)'));
    expect(poolCount()).toBe(4);
  });

  it('a double-click on an audio tile makes it the music and leaves the video track alone', async () => {
    open();
    fireEvent.doubleClick(screen.getAllByTestId('media-tile')[3]);
    expect(clips()).toHaveLength(2);
    expect(screen.getByTestId('music-block').textContent).toBe('♫ au.m4a');
  });

  it('names media by the file names the user gave them and a catalog bed by its name', async () => {
    const named = [
      { ...item('25ae1ef1-0000-4000-8000-000000000001', 'video', 3000), path: '/proj/p.media/first dance-25ae1ef1.mp4' },
      { ...item('deadbeef-0000-4000-8000-000000000002', 'audio', 60000), path: '/proj/p.media/our song-deadbeef.m4a' },
    ];
    const p = project({ media_pool: named }, { video_track: [clip(named[0].id, 0, 3000)], music_track: [{ media_id: named[1].id, start_ms: 0 }] });
    core.on('audio_beds_catalog', () => [{ id: 'b7', name: 'First Dance Strings', duration_ms: 60000, source: 'curated' }]);
    const { unmount } = open(p);
    expect(screen.getAllByTestId('media-tile').map((t) => t.textContent)).toEqual([
      expect.stringContaining('first dance.mp4'),
      expect.stringContaining('our song.m4a'),
    ]);
    expect(clips()[0].textContent).toContain('first dance.mp4');
    expect(screen.getByTestId('music-block').textContent).toBe('♫ our song.m4a');
    document.elementFromPoint = () => document.body;
    fireEvent.mouseDown(screen.getAllByTestId('media-tile')[0], { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 40, clientY: 300 });
    expect(screen.getByTestId('drag-label').textContent).toBe('first dance.mp4');
    fireEvent.keyDown(window, { code: 'Escape', key: 'Escape' });
    unmount();

    open(project({}, { music_track: [{ bed_id: 'b7', start_ms: 0 }] }));
    await tick(0);
    expect(screen.getByTestId('music-block').textContent).toBe('♫ First Dance Strings');
    fireEvent.click(screen.getByTitle('Project stats and keyboard shortcuts'));
    expect(within(screen.getByTestId('stats')).getByText('First Dance Strings')).toBeTruthy();
  });

  it('leaving waits for an import in flight so its items are recorded', async () => {
    const { routes } = open();
    const held = deferred<never>();
    core.importScript = () => held.promise;
    act(() => core.emit('file-drop', { type: 'drop', paths: ['/a.mp4'] }));
    fireEvent.click(screen.getByLabelText('Back to projects'));
    await tick(100);
    expect(routes).toEqual([]);
    held.resolve([{ Ok: importedItem('late', 'video') }] as never);
    await tick(0);
    await tick(0);
    await tick(0);
    expect(core.saved(PATH)?.media_pool.map((m) => m.id)).toContain('late');
    expect(routes).toEqual([{ name: 'welcome' }]);
  });
});

describe('in-app drag', () => {
  function overRow(testId: string | null) {
    document.elementFromPoint = () => (testId ? screen.getByTestId(testId) : document.body);
  }

  it('3 px of travel drops nothing; a drag onto the Video row appends and selects', () => {
    open();
    const tile = screen.getAllByTestId('media-tile')[2];
    overRow('row-video');
    fireEvent.mouseDown(tile, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 13, clientY: 10 });
    expect(screen.queryByTestId('drag-label')).toBeNull();
    fireEvent.mouseUp(window, { clientX: 13, clientY: 10 });
    expect(clips()).toHaveLength(2);
    fireEvent.mouseDown(tile, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 40, clientY: 300 });
    expect(screen.getByTestId('drag-label').textContent).toBe('ph.jpg');
    expect(screen.getByTestId('row-video').style.outline).toContain('dashed');
    fireEvent.mouseUp(window, { clientX: 40, clientY: 300 });
    expect(clips()).toHaveLength(3);
    expect(clips()[2].style.outline).toContain('solid');
  });

  it.each([
    ['a right press', { button: 2 }, () => undefined],
    ['Escape', { button: 0 }, () => key('Escape', { key: 'Escape' })],
    ['a move with no button held', { button: 0 }, () => fireEvent.mouseMove(window, { buttons: 0, clientX: 50, clientY: 300 })],
    ['a window blur', { button: 0 }, () => fireEvent.blur(window)],
  ])('%s ends the drag without dropping', (_, press, interrupt) => {
    open();
    fireEvent.click(clips()[0]);
    overRow('row-video');
    fireEvent.mouseDown(screen.getAllByTestId('media-tile')[2], { ...press, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(window, { buttons: press.button === 0 ? 1 : 2, clientX: 40, clientY: 300 });
    interrupt();
    fireEvent.mouseUp(window, { clientX: 40, clientY: 300 });
    expect(clips()).toHaveLength(2);
    expect(screen.queryByTestId('drag-label')).toBeNull();
    expect(clips()[0].style.outline).toContain('solid'); // Escape did nothing else
  });

  it('a row that refuses the drop does not light up: a photo over Music', () => {
    open();
    overRow('row-music');
    fireEvent.mouseDown(screen.getAllByTestId('media-tile')[2], { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 40, clientY: 300 });
    expect(screen.getByTestId('row-music').style.outline).toBe('');
    fireEvent.mouseUp(window, { clientX: 40, clientY: 300 });
    expect(screen.queryByTestId('music-block')).toBeNull();
  });
});

describe('rebuild', () => {
  it('a tile whose file is gone says Missing; the rebuild says how many it left out', async () => {
    core.on('path_exists', (args) => (args as { path: string }).path !== '/media/v2.mp4');
    open(project({ media_pool: pool }));
    await tick(0);
    const missing = screen.getAllByTestId('media-tile').map((t) => t.querySelector('[data-testid=tile-missing]')?.textContent ?? '');
    expect(missing).toEqual(['', 'Missing', '', '']);
    // The core leaves v2 out of the timeline and keeps it in the pool.
    core.rebuildAnswer = (p) => ({ ...p, timeline: { ...p.timeline, video_track: [clip('v1', 0, 3000), clip('ph', 0, 2500)] } });
    fireEvent.click(screen.getByTestId('auto-rebuild'));
    expect(screen.getByTestId('rebuild-status').textContent).toBe('Rebuilding the timeline from 3 photos and videos…');
    await tick(0);
    expect(clips()).toHaveLength(2);
    expect(screen.getByTestId('rebuild-status').textContent).toBe('Left out 1 missing or unreadable item — the timeline uses the others.');
  });

  it('asks over a non-empty timeline; Cancel keeps it; confirming replaces it and one undo brings it back', async () => {
    open();
    core.rebuildAnswer = (p) => ({ ...p, timeline: { ...p.timeline, video_track: [clip('ph', 0, 2500)] } });
    fireEvent.click(clips()[1]);
    fireEvent.click(screen.getByTestId('auto-rebuild'));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('2 clips');
    fireEvent.click(within(dialog).getByText('Cancel'));
    expect(core.callsOf('auto_vorn_rebuild_timeline')).toHaveLength(0);
    fireEvent.click(screen.getByTestId('auto-rebuild'));
    fireEvent.click(screen.getByTestId('rebuild-confirm'));
    expect(screen.getByTestId('auto-rebuild').textContent).toBe('Rebuilding…');
    key('KeyS'); // held off while it runs
    await tick(0);
    expect(clips()).toHaveLength(1);
    expect(clips()[0].style.outline).toBe('');
    fireEvent.click(screen.getByTitle('Undo (Ctrl+Z)'));
    expect(clips()).toHaveLength(2);
  });

  it('what the build left out on its own (a damaged bed) is said after the rebuild', async () => {
    open(project({ media_pool: pool }));
    core.rebuildAnswer = (p) => {
      core.emit('auto-vorn:notice', { message: 'The film was built without music: the bed is damaged.' });
      return { ...p, timeline: { ...p.timeline, video_track: [clip('v1', 0, 3000), clip('v2', 0, 3000), clip('ph', 0, 2500)] } };
    };
    fireEvent.click(screen.getByTestId('auto-rebuild'));
    await tick(0);
    expect(screen.getByTestId('rebuild-status').textContent).toBe('The film was built without music: the bed is damaged.');
  });

  it('a notice handed over by the build that made the project shows as the editor opens', async () => {
    render(<EditorScreen route={{ name: 'editor', project: project({ media_pool: pool }), path: PATH, notice: 'The film was built without music.' }} navigate={createNavigate(() => {})} />);
    await tick(0);
    expect(screen.getByText('The film was built without music.')).toBeTruthy();
  });

  it('an empty pool says so for 3.5 s without asking the core', async () => {
    open(project());
    fireEvent.click(screen.getByTestId('auto-rebuild'));
    expect(screen.getByTestId('rebuild-status').textContent).toBe('Drop media into Project Media first.');
    await tick(3500);
    expect(screen.queryByTestId('rebuild-status')).toBeNull();
    expect(core.callsOf('auto_vorn_rebuild_timeline')).toHaveLength(0);
  });
});

describe('playback', () => {
  it('60 frames of play render no clip items, rows, pool or panels', async () => {
    const many = project({ media_pool: pool }, { video_track: Array.from({ length: 50 }, () => clip('ph', 0, 2500)) });
    open(many);
    const renders: string[] = [];
    const off = onRegionRender((id) => renders.push(id));
    fireEvent.click(screen.getByTestId('play'));
    renders.length = 0;
    for (let i = 0; i < 60; i++) await tick(16);
    off();
    expect(renders).toEqual([]);
    expect(screen.getByTestId('timecode').textContent).not.toMatch(/^00:00:00.00/);
  });

  it('a trim drag shows in the time display and the inspector once a frame, renders no pool, and its release is one undo step', async () => {
    open();
    fireEvent.click(clips()[0]);
    const renders: string[] = [];
    const off = onRegionRender((id) => renders.push(id));
    fireEvent.mouseDown(within(clips()[0]).getByTestId('trim-right'), { button: 0, clientX: 120 });
    for (let x = 118; x >= 60; x -= 2) fireEvent.mouseMove(window, { buttons: 1, clientX: x });
    await tick(16);
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:00.00 / 00:00:04.15');
    expect((screen.getByLabelText('Out point (ms)') as HTMLInputElement).value).toBe('1500');
    expect(renders.filter((id) => id === 'panels')).toHaveLength(1);
    // Held still for longer than the undo history's merge window, then moved on.
    await tick(1000);
    fireEvent.mouseMove(window, { buttons: 1, clientX: 40 });
    await tick(16);
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:00.00 / 00:00:04.00');
    expect(renders).not.toContain('pool');
    fireEvent.mouseUp(window);
    await tick(0);
    off();
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:00.00 / 00:00:04.00');
    fireEvent.click(screen.getByTitle('Undo (Ctrl+Z)'));
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:00.00 / 00:00:06.00');
  });

  it("a held in handle stops play and shows the clip's new first frame; the release shows the playhead's frame again", async () => {
    open();
    playheadTo(1500);
    await tick(0);
    await tick(0);
    const video = screen.getByTestId('preview-video') as HTMLVideoElement;
    expect(video.currentTime).toBe(1.5);
    fireEvent.click(screen.getByTestId('play'));
    fireEvent.mouseDown(within(clips()[0]).getByTestId('trim-left'), { button: 0, clientX: 0 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 20 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 40 });
    await tick(16);
    expect(screen.getByTestId('play').textContent).toBe('▶');
    expect(screen.getByTestId('preview-video')).toBe(video);
    expect(video.currentTime).toBe(1);
    fireEvent.mouseUp(window);
    await tick(0);
    // The first clip now starts 1 s into its source: the playhead, still at 1.5 s, is at 2.5 s of it.
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:01.15 / 00:00:05.00');
    expect(screen.getByTestId('preview-video')).toBe(video);
    expect(video.currentTime).toBe(2.5);
  });

  it('plays to the exact end over stills and stops with ▶; play at the end starts over; an empty timeline does not play', async () => {
    open(project({ media_pool: pool }, { video_track: [clip('ph', 0, 500)] }));
    fireEvent.click(screen.getByTestId('play'));
    for (let i = 0; i < 40; i++) await tick(16);
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:00.15 / 00:00:00.15');
    expect(screen.getByTestId('play').textContent).toBe('▶');
    fireEvent.click(screen.getByTestId('play'));
    await tick(16);
    expect(screen.getByTestId('timecode').textContent).toMatch(/^00:00:00.0/);
  });

  it.each([
    ['step back at 0 stays', [], 0, 'ArrowLeft', '00:00:00.00'],
    ['step forward', [], 0, 'ArrowRight', '00:00:00.01'],
    ['step forward at the end stays', [], 6000, 'ArrowRight', '00:00:06.00'],
  ])('%s', (_, __, at, code, want) => {
    open();
    if (at) playheadTo(at);
    key(code);
    expect(screen.getByTestId('timecode').textContent!.split(' / ')[0]).toBe(want);
  });

  it('a shrinking timeline pulls the playhead back to its end; a ruler click during play stops there', async () => {
    open();
    playheadTo(5000);
    fireEvent.click(clips()[1]);
    key('Delete');
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:03.00 / 00:00:03.00');
    playheadTo(0);
    fireEvent.click(screen.getByTestId('play'));
    expect(screen.getByTestId('play').textContent).toBe('❚❚');
    playheadTo(2000);
    expect(screen.getByTestId('play').textContent).toBe('▶');
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:02.00 / 00:00:03.00');
  });
});

describe('timeline', () => {
  it('mounts only the items near the view: the DOM does not grow with the clip count', () => {
    const count = (n: number) => {
      const p = project({ media_pool: pool }, {
        video_track: Array.from({ length: n }, () => clip('ph', 0, 2500)),
        fx_track: Array.from({ length: Math.floor(n / 5) }, (_, i) => ({ kind: 'caption', start_ms: i * 12500, duration_ms: 3000, payload: { text: 'c' } })),
      });
      const { unmount, container } = open(p);
      const nodes = container.querySelectorAll('*').length;
      unmount();
      return nodes;
    };
    const small = count(10);
    const large = count(1000);
    expect(large).toBeLessThan(small * 3);
  });

  it('Ctrl+wheel zooms at most 1.25× a notch and a touchpad\'s small steps add up; a plain wheel does not zoom', () => {
    open();
    const vp = screen.getByTestId('timeline-viewport');
    fireEvent.wheel(vp, { deltaY: 100 });
    expect(screen.getByTestId('zoom-reset').textContent).toBe('40 px/s');
    fireEvent.wheel(vp, { deltaY: 100, ctrlKey: true });
    expect(screen.getByTestId('zoom-reset').textContent).toBe('32 px/s');
    fireEvent.click(screen.getByTestId('zoom-reset'));
    fireEvent.wheel(vp, { deltaY: -40, metaKey: true });
    expect(screen.getByTestId('zoom-reset').textContent).toBe('50 px/s');
    fireEvent.click(screen.getByTestId('zoom-reset'));
    for (let i = 0; i < 4; i++) fireEvent.wheel(vp, { deltaY: -2, ctrlKey: true });
    expect(screen.getByTestId('zoom-reset').textContent).toBe('42 px/s');
  });

  it('a scrub past either end keeps the playhead under the pointer when it comes back', async () => {
    open();
    const head = screen.getByTestId('playhead');
    fireEvent.mouseDown(head, { button: 0, clientX: 0 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: -400 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 40 });
    expect(screen.getByTestId('timecode').textContent!.startsWith('00:00:01.00')).toBe(true);
    fireEvent.mouseMove(window, { buttons: 1, clientX: 9999 });
    expect(screen.getByTestId('timecode').textContent!.startsWith('00:00:06.00')).toBe(true);
    fireEvent.mouseUp(window);
    // The release's click is eaten until the next task: let that pass, or the next test's first click goes.
    await tick(0);
  });

  it('Escape during a trim or a text slide changes nothing, keeps the selection, and its release clicks nothing', async () => {
    const p = twoClips();
    p.timeline.fx_track = [{ kind: 'caption', start_ms: 0, duration_ms: 3000, payload: { text: 'Hello' } }];
    open(p);
    playheadTo(1500);
    fireEvent.click(clips()[0]);
    await tick(0);
    await tick(0);
    const video = screen.getByTestId('preview-video') as HTMLVideoElement;
    const press = (el: Element) => fireEvent.mouseDown(el, { button: 0, clientX: 120 });
    for (const el of [within(clips()[0]).getByTestId('trim-right'), screen.getByTestId('fx-block').firstElementChild!]) {
      press(el);
      fireEvent.mouseMove(window, { buttons: 1, clientX: 60 });
      await tick(16);
      key('Escape', { key: 'Escape' });
      await tick(16);
      fireEvent.mouseMove(window, { buttons: 1, clientX: 20 });
      fireEvent.mouseUp(window);
      // The web view's click after the release lands on the row, where it would seek.
      fireEvent.click(screen.getByTestId('row-video'), { clientX: 20 });
      await tick(0);
    }
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:01.15 / 00:00:06.00');
    expect(clips()[0].style.outline).toContain('solid');
    expect(screen.getByTestId('fx-block').style.left).toBe('0px');
    expect(video.currentTime).toBe(1.5);
    expect((screen.getByTitle('Undo (Ctrl+Z)') as HTMLButtonElement).disabled).toBe(true);
  });

  it('a right press starts no trim or reorder, and a right-click does not toggle a text clip', () => {
    const p = twoClips();
    p.timeline.fx_track = [{ kind: 'caption', start_ms: 0, duration_ms: 3000, payload: { text: 'Hello' } }];
    open(p);
    const handle = within(clips()[0]).getByTestId('trim-right');
    fireEvent.mouseDown(handle, { button: 2, clientX: 120 });
    fireEvent.mouseMove(window, { buttons: 2, clientX: 20 });
    fireEvent.mouseUp(window);
    expect(screen.getByTestId('timecode').textContent).toBe('00:00:00.00 / 00:00:06.00');
    const fx = screen.getByTestId('fx-block');
    fireEvent.mouseDown(fx.firstElementChild!, { button: 2 });
    fireEvent.mouseUp(window, { button: 2 });
    fireEvent.contextMenu(fx);
    expect(fx.style.boxShadow).not.toContain('var(--ink)');
    expect(screen.getByTestId('add-text-menu')).toBeTruthy();
  });
});

describe('new text and the font catalog', () => {
  it('reads the catalog afresh each time the editor opens, and a new caption takes a face the catalog offers', async () => {
    const offered = { default_slug: 'playfair-display', fonts: [{ slug: 'lora', name: 'Lora', category: 'serif' }, { slug: 'inter', name: 'Inter', category: 'sans' }] };
    core.on('fonts_refresh', () => offered);
    const first = open();
    await tick();
    expect(core.callsOf('fonts_refresh')).toHaveLength(1);
    fireEvent.click(screen.getByRole('tab', { name: /text/i }));
    fireEvent.click(screen.getByRole('button', { name: '+ Caption' }));
    await tick();
    expect(screen.getByTitle('Lora').getAttribute('aria-pressed')).toBe('true');
    first.unmount();
    open();
    await tick();
    expect(core.callsOf('fonts_refresh')).toHaveLength(2);
  });

  it('a refresh that fails falls back to the catalog the core has', async () => {
    core.on('fonts_refresh', () => {
      throw 'offline';
    });
    core.on('fonts_catalog', () => ({ fonts: [{ slug: 'inter', name: 'Inter', category: 'sans' }] }));
    open();
    await tick();
    fireEvent.click(screen.getByRole('tab', { name: /text/i }));
    fireEvent.click(screen.getByRole('button', { name: '+ Title' }));
    await tick();
    expect(screen.getByTitle('Inter').getAttribute('aria-pressed')).toBe('true');
  });
});

describe('Home and End', () => {
  it("put the playhead at the film's start and its last frame; a focused pool keeps them for scrolling", async () => {
    open();
    await tick();
    const time = () => screen.getByTestId('timecode').textContent!.split(' / ')[0];
    playheadTo(1500);
    key('End');
    expect(time()).toBe('00:00:05.29');
    key('Home');
    expect(time()).toBe('00:00:00.00');
    const grid = screen.getByTestId('media-grid');
    Object.defineProperty(grid, 'scrollHeight', { configurable: true, value: 900 });
    Object.defineProperty(grid, 'clientHeight', { configurable: true, value: 300 });
    grid.focus();
    fireEvent.keyDown(grid, { code: 'End', key: 'End' });
    expect(time()).toBe('00:00:00.00');
  });
});

describe('what looks selected', () => {
  const withCaption = () => {
    const p = twoClips();
    p.timeline.fx_track = [{ kind: 'caption', start_ms: 0, duration_ms: 3000, payload: { text: 'Caption' } }];
    return p;
  };
  const pressFx = () => {
    fireEvent.mouseDown(screen.getByTestId('fx-block').firstElementChild!, { button: 0, clientX: 10 });
    fireEvent.mouseUp(window, { button: 0, clientX: 10 });
  };
  const outlined = () => clips().map((c) => c.style.outline.includes('solid'));

  it('a clicked caption lets go of the video clip, and Delete removes the caption, not the clip', () => {
    open(withCaption());
    fireEvent.click(clips()[1]);
    expect(outlined()).toEqual([false, true]);
    pressFx();
    expect(outlined()).toEqual([false, false]);
    expect(screen.getByTestId('fx-block').style.boxShadow).toContain('var(--ink)');
    key('Delete');
    expect(screen.queryAllByTestId('fx-block')).toHaveLength(0);
    expect(clips()).toHaveLength(2);
    // And a clicked clip lets go of a caption.
    key('KeyZ', { ctrlKey: true });
    pressFx();
    fireEvent.click(clips()[0]);
    expect(screen.getByTestId('fx-block').style.boxShadow).not.toContain('var(--ink)');
    key('Delete');
    expect(clips()).toHaveLength(1);
    expect(screen.getAllByTestId('fx-block')).toHaveLength(1);
  });

  it('a split before the selected clip keeps it selected, in the inspector too, across undo and redo, and Delete removes it', () => {
    open();
    fireEvent.click(clips()[1]);
    playheadTo(1000);
    key('KeyS');
    expect(outlined()).toEqual([false, false, true]);
    expect(screen.getByTestId('insp-media').textContent).toContain('v2');
    // Undo and redo of the split keep it on v2 as well.
    key('KeyZ', { ctrlKey: true });
    expect(outlined()).toEqual([false, true]);
    key('KeyY', { ctrlKey: true });
    expect(outlined()).toEqual([false, false, true]);
    key('Delete');
    expect(clips().map((c) => c.textContent?.includes('v1'))).toEqual([true, true]);
    expect(screen.getByTestId('inspector').textContent).toContain('Select a clip');
  });

  it('a delete that shortens the film moves text past its new end to end with it, keeping its length, in the one undo step', () => {
    const p = twoClips();
    p.timeline.fx_track = [{ kind: 'caption', start_ms: 4000, duration_ms: 3000, payload: { text: 'Late' } }];
    open(p);
    const span = () => screen.getByTestId('fx-block').title.split('\n')[1];
    expect(span()).toBe('4.00s → 7.00s');
    fireEvent.click(clips()[1]);
    key('Delete');
    expect(span()).toBe('0.00s → 3.00s');
    key('KeyZ', { ctrlKey: true });
    expect(clips()).toHaveLength(2);
    expect(span()).toBe('4.00s → 7.00s');
  });

  // On a German layout the key marked Z sits where a US layout has Y: Ctrl+Z is code KeyY, key z.
  it('on a German layout Ctrl+Z undoes on the timeline and in a text field alike, and Ctrl+Y redoes', async () => {
    open(withCaption());
    playheadTo(1000);
    key('KeyS');
    expect(clips()).toHaveLength(3);
    key('KeyY', { ctrlKey: true, key: 'z' });
    expect(clips()).toHaveLength(2);
    key('KeyZ', { ctrlKey: true, key: 'y' });
    expect(clips()).toHaveLength(3);
    pressFx();
    const field = screen.getByLabelText('Text') as HTMLTextAreaElement;
    field.focus();
    for (const t of ['Caption ', 'Caption d', 'Caption da', 'Caption day']) {
      fireEvent.change(field, { target: { value: t } });
      await tick(600);
    }
    fireEvent.keyDown(field, { code: 'KeyY', key: 'z', ctrlKey: true });
    expect(field.value).toBe('Caption ');
    fireEvent.keyDown(field, { code: 'KeyZ', key: 'y', ctrlKey: true });
    expect(field.value).toBe('Caption day');
    expect(clips()).toHaveLength(3);
  });

  it('Ctrl+Z in the caption\'s text field takes back the last word at once, and the editor\'s undo does not bring it back', async () => {
    open(withCaption());
    pressFx();
    const field = screen.getByLabelText('Text') as HTMLTextAreaElement;
    field.focus();
    for (const t of ['H', 'Ha', 'Hap', 'Happy', 'Happy ', 'Happy d', 'Happy da', 'Happy day']) {
      fireEvent.change(field, { target: { value: t } });
      await tick(600);
    }
    fireEvent.keyDown(field, { code: 'KeyZ', key: 'z', ctrlKey: true });
    expect(field.value).toBe('Happy ');
    field.blur();
    key('KeyZ', { ctrlKey: true });
    expect(screen.getByTestId('fx-block').textContent).toContain('Caption');
    key('KeyZ', { ctrlKey: true });
    expect(screen.getByTestId('fx-block').textContent).toContain('Caption');
    key('KeyY', { ctrlKey: true });
    key('KeyY', { ctrlKey: true });
    expect(screen.getByTestId('fx-block').textContent).toContain('Happy day');
  });
});
