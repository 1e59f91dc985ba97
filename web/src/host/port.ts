// The page's one connection to the desktop shell.
//
// Page → shell: one JSON text per message, {"id","kind","name","args"}, posted
// to the "vorn" message handler. Shell → page: the shell evaluates
// `window.__vornHost.r(id, ok, json, kind)` to settle a call (`kind` only on a
// failure, and null there when the error has none) and
// `window.__vornHost.e(name, json)` to deliver an event. See docs/ipc.md.

export type Args = Record<string, unknown>;

/** What a subscriber receives: the event's name and its decoded payload. */
export interface HostEvent<P = unknown> {
  event: string;
  payload: P;
}

export type HostEventHandler<P = unknown> = (event: HostEvent<P>) => void;
export type Unlisten = () => void;

/**
 * What a call rejects with: `message` is the plain error text, shown verbatim,
 * and `kind` what the page tells the failure apart by (docs/ipc.md), never its
 * words. A failure without a kind, and one that never reached the shell, has none.
 */
export class CoreError extends Error {
  readonly kind?: string;
  constructor(text: string, kind?: string | null) {
    super(text);
    this.name = 'CoreError';
    if (kind) this.kind = kind;
  }
  /** The text alone, as `String(reason)` gave it when calls rejected with strings. */
  override toString(): string {
    return this.message;
  }
}

/** Everything the page needs from the shell. Calls reject with a `CoreError`. */
export interface HostPort {
  invoke<T = unknown>(name: string, args?: Args): Promise<T>;
  shell<T = unknown>(name: string, args?: Args): Promise<T>;
  listen<P = unknown>(event: string, handler: HostEventHandler<P>): Promise<Unlisten>;
  /** The most recent events, newest last (kept for automation). */
  readonly recentEvents?: ReadonlyArray<HostEvent>;
}

export interface HostDispatcher {
  r(id: number, ok: boolean, json: string, kind?: string | null): void;
  e(name: string, json: string): void;
}

interface MessageHandler {
  postMessage(text: string): void;
}

interface HostWindow {
  webkit?: { messageHandlers?: { vorn?: MessageHandler } };
  __vornHost?: HostDispatcher;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: CoreError): void;
}

const RECENT_EVENT_LIMIT = 100;

function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

// The shell hands JSON text; a value it already decoded is taken as it is.
function decode(json: unknown): unknown {
  return typeof json === 'string' ? JSON.parse(json) : json;
}

/**
 * Builds the port over WebKit's message handler and installs the dispatcher
 * the shell calls into. Only one such port should exist per window: a second
 * one takes the dispatcher over.
 */
export function createWebkitHostPort(win: Window = window): HostPort {
  const w = win as unknown as HostWindow;
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<HostEventHandler>>();
  const recentEvents: HostEvent[] = [];
  let nextId = 1;
  // Held for the page's life: the handler object the shell prepared at document start is the
  // one that signs messages, and an unreferenced wrapper can be collected and replaced by a
  // bare one.
  let held: MessageHandler | undefined = w.webkit?.messageHandlers?.vorn;

  function send<T>(kind: 'invoke' | 'shell', name: string, args?: Args): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const handler = (held ??= w.webkit?.messageHandlers?.vorn);
      if (!handler || typeof handler.postMessage !== 'function') {
        reject(new CoreError('The Vorn Studio shell is not available.'));
        return;
      }
      const id = nextId++;
      let text: string;
      try {
        text = JSON.stringify({ id, kind, name, args: args ?? {} });
      } catch (e) {
        reject(new CoreError(`Could not send ${name}: ${errorText(e)}`));
        return;
      }
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      try {
        handler.postMessage(text);
      } catch (e) {
        pending.delete(id);
        reject(new CoreError(`Could not send ${name}: ${errorText(e)}`));
      }
    });
  }

  const dispatcher: HostDispatcher = {
    r(id, ok, json, kind) {
      const call = pending.get(id);
      if (!call) return; // already settled or never ours
      pending.delete(id);
      // A kind is a word; anything else is no kind.
      const told = !ok && typeof kind === 'string' ? kind : undefined;
      let value: unknown;
      try {
        value = decode(json);
      } catch (e) {
        // A failure's text still reaches the caller even when not JSON-quoted.
        call.reject(ok ? new CoreError(`Malformed answer from the shell: ${errorText(e)}`) : new CoreError(String(json), told));
        return;
      }
      if (ok) call.resolve(value);
      else call.reject(new CoreError(typeof value === 'string' ? value : typeof json === 'string' ? json : JSON.stringify(json), told));
    },
    e(name, json) {
      let payload: unknown = null;
      if (json !== undefined && json !== '') {
        try {
          payload = decode(json);
        } catch {
          payload = null;
        }
      }
      const event: HostEvent = { event: name, payload };
      recentEvents.push(event);
      if (recentEvents.length > RECENT_EVENT_LIMIT) recentEvents.shift();
      const set = listeners.get(name);
      if (!set) return;
      // A handler may unsubscribe (or subscribe) while we deliver.
      for (const handler of [...set]) {
        try {
          handler(event);
        } catch (err) {
          console.error(`handler of ${name} failed`, err);
        }
      }
    },
  };
  w.__vornHost = dispatcher;

  return {
    invoke: (name, args) => send('invoke', name, args),
    shell: (name, args) => send('shell', name, args),
    listen<P>(event: string, handler: HostEventHandler<P>): Promise<Unlisten> {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      // Wrap so the same function may subscribe twice and end each separately.
      const entry: HostEventHandler = (e) => handler(e as HostEvent<P>);
      set.add(entry);
      let active = true;
      return Promise.resolve(() => {
        if (!active) return;
        active = false;
        const s = listeners.get(event);
        if (!s) return;
        s.delete(entry);
        if (s.size === 0) listeners.delete(event);
      });
    },
    recentEvents,
  };
}
