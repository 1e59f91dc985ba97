// The only module that talks to the shell. Everything else goes through these
// functions, and tests swap the port for a fake with `setHostPort`.

import type { FileDropPayload } from '../types';
import { createWebkitHostPort } from './port';
import type { Args, HostEvent, HostEventHandler, HostPort, Unlisten } from './port';

export type { Args, HostEvent, HostEventHandler, HostPort, Unlisten } from './port';
export { CoreError, createWebkitHostPort } from './port';

let current: HostPort | null = null;
const fileUrlCache = new Map<string, Promise<string>>();

export function getHostPort(): HostPort {
  if (!current) current = createWebkitHostPort();
  return current;
}

/** Replaces the port (tests); `null` goes back to the real one on next use. */
export function setHostPort(port: HostPort | null): void {
  current = port;
  fileUrlCache.clear();
}

/** Calls a core command; rejects with a `CoreError`: the command's error text and its kind. */
export function invoke<T = unknown>(name: string, args?: Args): Promise<T> {
  return getHostPort().invoke<T>(name, args);
}

/** Calls one of the shell's own operations (dialogs, URLs, quitting). */
export function shell<T = unknown>(name: string, args?: Args): Promise<T> {
  return getHostPort().shell<T>(name, args);
}

/** Subscribes to an event; answers the function that ends the subscription. */
export function listen<P = unknown>(event: string, handler: HostEventHandler<P>): Promise<Unlisten> {
  return getHostPort().listen<P>(event, handler);
}

/** File drops on the window: enter/over/drop/leave with absolute paths. */
export function onFileDrop(handler: (drop: FileDropPayload) => void): Promise<Unlisten> {
  return listen<FileDropPayload>('file-drop', (e) => handler(e.payload));
}

/** An address that <img>, <video> and <audio> can load for a local path. */
export function localFileUrl(path: string): Promise<string> {
  let url = fileUrlCache.get(path);
  if (!url) {
    url = shell<string>('local_file_url', { path });
    fileUrlCache.set(path, url);
    // A failure is not remembered: the next ask tries again.
    url.catch(() => {
      if (fileUrlCache.get(path) === url) fileUrlCache.delete(path);
    });
  }
  return url;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Null when cancelled; one path, or a list of paths when `multiple` is set. */
export function openDialog(opts: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return shell<string | string[] | null>('dialog_open', { ...opts });
}

/** Null when cancelled, else the chosen path. */
export function saveDialog(opts: SaveDialogOptions = {}): Promise<string | null> {
  return shell<string | null>('dialog_save', { ...opts });
}

/** Opens an address in the system browser; rejects when it cannot. */
export function openUrl(url: string, withApp?: string): Promise<void> {
  const args: Args = { url };
  if (withApp !== undefined) args.with = withApp;
  return shell<null>('open_url', args).then(() => undefined);
}

// ---- quitting ---------------------------------------------------------------

/**
 * A flush answers false when its work could not be finished (a failed save) and it asks the user
 * itself, who then quits (`quitNow`) or stays (`cancelQuit`). Any other outcome, a throw
 * included, lets the program end.
 */
type Flush = () => unknown;
const flushers = new Set<Flush>();

/** Registers work to finish before the program ends (a pending save). */
export function onBeforeQuit(fn: Flush): Unlisten {
  const entry: Flush = () => fn();
  flushers.add(entry);
  return () => {
    flushers.delete(entry);
  };
}

/** Runs every registered flush, whatever each one's outcome; false when one asks the user. */
export async function runQuitFlush(): Promise<boolean> {
  const results = await Promise.allSettled([...flushers].map((f) => Promise.resolve().then(f)));
  return !results.some((r) => r.status === 'fulfilled' && r.value === false);
}

/** Ends the program now (after the user chose to leave, or once the retried save landed). */
export function quitNow(): Promise<void> {
  return shell('quit_ready').then(() => undefined);
}

/** The user chose to stay: the window remains open. */
export function cancelQuit(): Promise<void> {
  return shell('quit_cancel').then(() => undefined);
}

/** Asks the shell to quit, as its Quit item does (the page's pending work is asked first). */
export function requestQuit(): Promise<void> {
  return shell('quit_request').then(() => undefined);
}

// ---- start-up ---------------------------------------------------------------

const TEXT_INPUTS = new Set(['text', 'search', 'email', 'password', 'url', 'tel', 'number', '']);

function editsText(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && TEXT_INPUTS.has((el as HTMLInputElement).type ?? '');
}

interface DebugWindow {
  vornDebug?: {
    invoke: typeof invoke;
    shell: typeof shell;
    readonly lastEvents: ReadonlyArray<HostEvent>;
  };
}

/**
 * Wires the page to the shell once at start: the quit handshake and, only
 * under WebDriver automation, the `window.vornDebug` hook for end-to-end tests.
 */
export function startHost(win: Window = window): Promise<Unlisten> {
  const port = getHostPort();
  if (win.navigator?.webdriver === true) {
    (win as unknown as DebugWindow).vornDebug = {
      invoke,
      shell,
      get lastEvents() {
        return getHostPort().recentEvents ?? [];
      },
    };
  }
  // No browser menu over the app: a secondary click does only what the page's own menus make of
  // it; a text field keeps its editing menu (the shell leaves only those entries in it).
  win.addEventListener?.('contextmenu', (e) => {
    if (!editsText(e.target)) e.preventDefault();
  });
  // Ctrl+Q quits from anywhere, text fields included; the shell asks the page as its Quit item does.
  win.addEventListener?.('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.code === 'KeyQ') {
      e.preventDefault();
      void requestQuit().catch(() => undefined);
    }
  });
  let quitting: Promise<void> | null = null;
  return port.listen('app:before-quit', () => {
    // A second request while the first is still settling gets no answer: the shell ends after
    // its short wait, so a page that hangs cannot keep the program alive.
    if (quitting) return;
    // Answered at once: the shell waits for the save however long it takes, and for the user
    // when it fails (the flush that failed asks them and later quits or stays).
    const hold = shell('quit_hold').catch(() => undefined);
    quitting = runQuitFlush()
      .then(async (ok) => {
        await hold;
        if (ok) await shell('quit_ready');
      })
      .then(
        () => undefined,
        () => undefined,
      )
      .finally(() => {
        quitting = null;
      });
  });
}
