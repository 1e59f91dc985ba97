// The only module that talks to the shell. Everything else goes through these
// functions, and tests swap the port for a fake with `setHostPort`.

import type { FileDropPayload } from '../types';
import { createWebkitHostPort } from './port';
import type { Args, HostEvent, HostEventHandler, HostPort, Unlisten } from './port';

export type { Args, HostEvent, HostEventHandler, HostPort, Unlisten } from './port';
export { createWebkitHostPort } from './port';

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

/** Calls a core command; rejects with the command's error text. */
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

/** Runs every registered flush, whatever each one's outcome. */
export async function runQuitFlush(): Promise<void> {
  await Promise.allSettled([...flushers].map((f) => Promise.resolve().then(f)));
}

// ---- start-up ---------------------------------------------------------------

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
  let quitting: Promise<void> | null = null;
  return port.listen('app:before-quit', () => {
    if (quitting) return;
    quitting = runQuitFlush()
      .then(() => shell('quit_ready'))
      .then(
        () => undefined,
        () => undefined,
      )
      .finally(() => {
        quitting = null;
      });
  });
}
