import { describe, expect, it } from 'vitest';
import { deferred } from '../../test/fakeHost';
import { AskDropped, askQueue } from './askQueue';

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('asks of the core, a few at a time', () => {
  it('runs four at once, nearest the view first, reordered by where the tiles are when a place frees', async () => {
    const q = askQueue(4);
    const started: string[] = [];
    const held = new Map<string, ReturnType<typeof deferred<string>>>();
    // Ten tiles, 0…9 in pool order; the view starts at the top.
    let viewAt = 0;
    const tickets = Array.from({ length: 10 }, (_, i) =>
      q.ask(
        `t${i}`,
        () => {
          started.push(`t${i}`);
          const d = deferred<string>();
          held.set(`t${i}`, d);
          return d.promise;
        },
        () => Math.abs(i - viewAt),
      ),
    );
    await tick();
    expect(started).toEqual(['t0', 't1', 't2', 't3']);
    expect(q.counts()).toEqual({ waiting: 6, running: 4 });
    // Scrolled to the end before anything answers: the tiles there go next.
    viewAt = 9;
    held.get('t0')!.resolve('/thumbs/t0.jpg');
    await expect(tickets[0].promise).resolves.toBe('/thumbs/t0.jpg');
    await tick();
    expect(started.at(-1)).toBe('t9');
    held.get('t1')!.resolve('x');
    await tick();
    await tick();
    expect(started.at(-1)).toBe('t8');
    expect(q.counts().running).toBe(4);
  });

  it('one ask per key, shared by every asker; an ask nobody wants leaves before it runs, one running is kept', async () => {
    const q = askQueue(1);
    let runs = 0;
    const gate = deferred<string>();
    const first = q.ask('a', () => (runs++, gate.promise), () => 0);
    const second = q.ask('a', () => (runs++, Promise.resolve('other')), () => 5);
    const waiting = q.ask('b', () => (runs++, Promise.resolve('b')), () => 1);
    await tick();
    expect(runs).toBe(1);
    // The tile of "b" scrolled away: its ask never reaches the core.
    waiting.release();
    await expect(waiting.promise).rejects.toBeInstanceOf(AskDropped);
    // Both askers of "a" leave while it runs: its answer still lands (and is kept by the caller).
    first.release();
    second.release();
    gate.resolve('/thumbs/a.jpg');
    await expect(first.promise).resolves.toBe('/thumbs/a.jpg');
    await expect(second.promise).resolves.toBe('/thumbs/a.jpg');
    await tick();
    expect(runs).toBe(1);
    expect(q.counts()).toEqual({ waiting: 0, running: 0 });
  });

  it('a failure reaches its askers and frees the place; the same key asks again afterwards', async () => {
    const q = askQueue(1);
    const bad = q.ask('a', () => Promise.reject(new Error('ffprobe failed: x')), () => 0);
    await expect(bad.promise).rejects.toThrow('ffprobe failed');
    const again = q.ask('a', () => Promise.resolve('ok'), () => 0);
    await expect(again.promise).resolves.toBe('ok');
  });
});
