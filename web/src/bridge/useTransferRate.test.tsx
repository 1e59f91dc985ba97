import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useTransferRate } from './useTransferRate';

beforeEach(() => vi.useFakeTimers({ now: 0 }));
afterEach(() => vi.useRealTimers());

function mount() {
  return renderHook(({ id, bytes }) => useTransferRate(id, bytes), { initialProps: { id: 'a', bytes: 0 } });
}

describe('useTransferRate', () => {
  it('samples every 0.4 s and blends 0.6 old with 0.4 new', () => {
    const h = mount();
    h.rerender({ id: 'a', bytes: 400 });
    act(() => void vi.advanceTimersByTime(400));
    expect(h.result.current).toBe(1000);
    h.rerender({ id: 'a', bytes: 400 + 800 });
    act(() => void vi.advanceTimersByTime(400));
    expect(h.result.current).toBeCloseTo(0.6 * 1000 + 0.4 * 2000);
  });

  it('falls back to 0 when nothing moves for 2 s', () => {
    const h = mount();
    h.rerender({ id: 'a', bytes: 1000 });
    act(() => void vi.advanceTimersByTime(400));
    expect(h.result.current).toBeGreaterThan(0);
    act(() => void vi.advanceTimersByTime(2400));
    expect(h.result.current).toBe(0);
  });

  it('bytes that appear with a new item (kept or used in place) move nothing', () => {
    const h = mount();
    h.rerender({ id: 'b', bytes: 50_000_000 });
    act(() => void vi.advanceTimersByTime(800));
    expect(h.result.current).toBe(0);
    h.rerender({ id: 'b', bytes: 50_000_400 });
    act(() => void vi.advanceTimersByTime(400));
    expect(h.result.current).toBeGreaterThan(0);
    expect(h.result.current).toBeLessThan(2000);
  });
});
