import { useEffect, useRef, useState } from 'react';

export interface TransferRateOptions {
  /** The clock, in milliseconds. */
  now?: () => number;
  /** How often the rate is sampled. */
  sampleMs?: number;
  /** No bytes for this long counts as a stall: the rate falls to 0. */
  stallMs?: number;
}

/**
 * Bytes per second of a transfer, sampled on a clock so a stall shows as one. Only growth of
 * one item between two of its reports counts: an item that appears with bytes already in place
 * (used in place, or a resumed file's kept part) moves nothing.
 */
export function useTransferRate(itemId: string, bytes: number, opts: TransferRateOptions = {}): number {
  const { now = Date.now, sampleMs = 400, stallMs = 2000 } = opts;
  const clock = useRef(now);
  clock.current = now;
  const moved = useRef(0);
  const last = useRef<{ id: string; bytes: number } | null>(null);
  const sample = useRef<{ at: number; moved: number } | null>(null);
  const rateRef = useRef(0);
  const [rate, setRate] = useState(0);

  const prev = last.current;
  if (prev === null || prev.id !== itemId || bytes < prev.bytes) {
    last.current = { id: itemId, bytes };
  } else if (bytes > prev.bytes) {
    moved.current += bytes - prev.bytes;
    last.current = { id: itemId, bytes };
  }

  useEffect(() => {
    const tick = () => {
      const t = clock.current();
      const s = sample.current;
      if (s === null) {
        sample.current = { at: t, moved: moved.current };
        return;
      }
      const elapsed = t - s.at;
      if (moved.current > s.moved && elapsed >= sampleMs) {
        const instant = ((moved.current - s.moved) * 1000) / elapsed;
        rateRef.current = rateRef.current === 0 ? instant : 0.6 * rateRef.current + 0.4 * instant;
        sample.current = { at: t, moved: moved.current };
        setRate(rateRef.current);
      } else if (moved.current === s.moved && elapsed >= stallMs && rateRef.current !== 0) {
        rateRef.current = 0;
        sample.current = { at: t, moved: moved.current };
        setRate(0);
      }
    };
    tick();
    const timer = setInterval(tick, sampleMs);
    return () => clearInterval(timer);
  }, [sampleMs, stallMs]);

  return rate;
}
