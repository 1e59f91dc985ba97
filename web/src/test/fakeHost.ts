// A stand-in for the shell in page tests: records every call, answers from
// per-name handlers, and delivers events on demand.

import { CoreError } from '../host/port';
import type { Args, HostEvent, HostEventHandler, HostPort, Unlisten } from '../host/port';

export interface RecordedCall {
  kind: 'invoke' | 'shell';
  name: string;
  args: Args | undefined;
}

type Answer = (args: Args | undefined) => unknown;

export class FakeHost implements HostPort {
  calls: RecordedCall[] = [];
  readonly recentEvents: HostEvent[] = [];
  private answers = new Map<string, Answer>();
  private listeners = new Map<string, Set<HostEventHandler>>();
  private gate: Promise<void> | null = null;
  private openGate: (() => void) | null = null;

  /**
   * Answers `name` (command or shell operation) with the function's result; a throw rejects with
   * what was thrown (a string has no kind, a `CoreError` may have one).
   */
  on(name: string, answer: Answer): this {
    this.answers.set(name, answer);
    return this;
  }

  /** Rejects every call of `name` as the shell does: with the text and, when given, the kind. */
  fail(name: string, text: string, kind?: string): this {
    return this.on(name, () => {
      throw new CoreError(text, kind);
    });
  }

  /** Holds every subscription's answer back until `releaseListen`. */
  holdListen(): void {
    this.gate = new Promise((resolve) => (this.openGate = resolve));
  }

  releaseListen(): void {
    this.openGate?.();
    this.gate = null;
  }

  invoke<T>(name: string, args?: Args): Promise<T> {
    return this.call<T>('invoke', name, args);
  }

  shell<T>(name: string, args?: Args): Promise<T> {
    return this.call<T>('shell', name, args);
  }

  async listen<P>(event: string, handler: HostEventHandler<P>): Promise<Unlisten> {
    if (this.gate) await this.gate;
    const entry: HostEventHandler = (e) => handler(e as HostEvent<P>);
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  emit(event: string, payload: unknown = null): void {
    const e = { event, payload };
    this.recentEvents.push(e);
    for (const h of [...(this.listeners.get(event) ?? [])]) h(e);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(name: string): RecordedCall[] {
    return this.calls.filter((c) => c.name === name);
  }

  private call<T>(kind: 'invoke' | 'shell', name: string, args?: Args): Promise<T> {
    this.calls.push({ kind, name, args });
    const answer = this.answers.get(name);
    if (!answer) return Promise.reject(`Command ${name} not found`);
    try {
      return Promise.resolve(answer(args) as T);
    } catch (e) {
      return Promise.reject(e);
    }
  }
}

/** A promise whose settling the test controls. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
