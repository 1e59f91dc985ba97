// Asks of the core that make pictures (tile copies, video frames), a few at a time and nearest the
// view first. The core makes four at a time; asking for a whole pool at once would leave the
// tiles in view waiting behind ones scrolled past. Each ask says how far its tile is from the
// view, read anew whenever a place frees, so a scroll reorders what still waits; an ask nobody
// wants any more (its tile scrolled away) leaves the queue without reaching the core.

export const ASKS_AT_ONCE = 4;

/** Thrown into an ask that left the queue before it ran. */
export class AskDropped extends Error {
  constructor() {
    super('no longer wanted');
  }
}

export interface Ticket<T> {
  promise: Promise<T>;
  /** This asker no longer wants the answer: an ask nobody wants leaves the queue unless it runs. */
  release: () => void;
}

interface Job {
  key: string;
  run: () => Promise<unknown>;
  /** How far each asker's tile is from the view (0: in view; below 0: wanted at once). */
  ranks: Set<() => number>;
  seq: number;
  promise: Promise<unknown>;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
  running: boolean;
}

export interface AskQueue {
  ask<T>(key: string, run: () => Promise<T>, rank: () => number): Ticket<T>;
  /** Asks waiting and asks running (for tests). */
  counts(): { waiting: number; running: number };
  clear(): void;
}

export function askQueue(limit = ASKS_AT_ONCE): AskQueue {
  const jobs = new Map<string, Job>();
  let running = 0;
  let seq = 0;

  const rankOf = (j: Job): number => {
    let best = Infinity;
    for (const r of j.ranks) {
      const v = r();
      if (Number.isFinite(v) && v < best) best = v;
    }
    return best;
  };

  function pump() {
    while (running < limit) {
      let best: Job | null = null;
      let bestRank = Infinity;
      for (const j of jobs.values()) {
        if (j.running) continue;
        const r = rankOf(j);
        if (!best || r < bestRank || (r === bestRank && j.seq < best.seq)) (best = j), (bestRank = r);
      }
      if (!best) return;
      const j = best;
      j.running = true;
      running++;
      let p: Promise<unknown>;
      try {
        p = j.run();
      } catch (e) {
        p = Promise.reject(e);
      }
      p.then(j.resolve, j.reject).finally(() => {
        running--;
        if (jobs.get(j.key) === j) jobs.delete(j.key);
        pump();
      });
    }
  }

  return {
    ask<T>(key: string, run: () => Promise<T>, rank: () => number): Ticket<T> {
      let j = jobs.get(key);
      if (!j) {
        let resolve!: (v: unknown) => void;
        let reject!: (e: unknown) => void;
        const promise = new Promise<unknown>((res, rej) => ((resolve = res), (reject = rej)));
        // A dropped ask nobody awaits any more must not count as an unhandled failure.
        promise.catch(() => {});
        j = { key, run, ranks: new Set(), seq: seq++, promise, resolve, reject, running: false };
        jobs.set(key, j);
      }
      const job = j;
      // Each asker holds its own entry, even when two pass the same function.
      const mine = () => rank();
      job.ranks.add(mine);
      queueMicrotask(pump);
      let released = false;
      return {
        promise: job.promise as Promise<T>,
        release: () => {
          if (released) return;
          released = true;
          job.ranks.delete(mine);
          if (job.ranks.size === 0 && !job.running && jobs.get(key) === job) {
            jobs.delete(key);
            job.reject(new AskDropped());
          }
        },
      };
    },
    counts: () => ({ waiting: [...jobs.values()].filter((j) => !j.running).length, running }),
    clear: () => {
      for (const j of jobs.values()) if (!j.running) j.reject(new AskDropped());
      jobs.clear();
    },
  };
}
