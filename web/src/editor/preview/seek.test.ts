import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { latestSeeker, seekTarget, STUCK_SEEK_MS } from './seek';

// An element whose seeks run until `done()` (or forever), as the web view's may; `opened()`
// gives one made without its metadata the file's length.
function fakeVideo(durationS = 8, { metadata = true } = {}) {
  const el = document.createElement('video');
  let t = 0;
  let seeking = false;
  let ready = metadata ? 1 : 0;
  const seeks: number[] = [];
  Object.defineProperty(el, 'currentTime', {
    configurable: true,
    get: () => t,
    set: (v: number) => {
      // The element itself clamps a time past its end to the end.
      t = Math.min(v, durationS);
      seeking = true;
      seeks.push(v);
    },
  });
  Object.defineProperty(el, 'seeking', { configurable: true, get: () => seeking });
  Object.defineProperty(el, 'duration', { configurable: true, get: () => (ready ? durationS : Number.NaN) });
  Object.defineProperty(el, 'readyState', { configurable: true, get: () => ready });
  return {
    el,
    seeks,
    opened: () => {
      ready = 1;
      el.dispatchEvent(new Event('loadedmetadata'));
    },
    done: () => {
      seeking = false;
      el.dispatchEvent(new Event('seeked'));
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the seek rule', () => {
  it('keeps targets inside the file: never past its last frame, never before 0', () => {
    const cases: [number, number, number, number][] = [
      // sec, duration, frame, target
      [3, 8, 1 / 25, 3],
      [8, 8, 1 / 25, 7.98],
      [9.5, 8, 1 / 25, 7.98],
      [7.99, 8, 1 / 30, 8 - 1 / 60],
      [-1, 8, 1 / 25, 0],
      [5, Number.NaN, 1 / 25, 5],
      [5, Number.POSITIVE_INFINITY, 1 / 25, 5],
    ];
    for (const [sec, d, f, want] of cases) expect(seekTarget(sec, d, f)).toBeCloseTo(want, 6);
  });

  it('runs one seek at a time and then the latest wish; a wish already met seeks nothing', () => {
    const v = fakeVideo();
    const s = latestSeeker(v.el);
    s.to(1, 0.01);
    s.to(1.033, 0.01);
    s.to(1.066, 0.01);
    expect(v.seeks).toEqual([1]);
    v.done();
    expect(v.seeks).toEqual([1, 1.066]);
    v.done();
    s.to(1.07, 0.01);
    expect(v.seeks).toHaveLength(2);
    // One frame on always moves it.
    s.to(1.1, 0.01);
    expect(v.seeks).toEqual([1, 1.066, 1.1]);
    s.dispose();
  });

  it('asks nothing of an element without its metadata, then seeks to the latest wish inside the file', () => {
    const v = fakeVideo(7.868, { metadata: false });
    const s = latestSeeker(v.el, { frameS: 1 / 25 });
    s.to(1, 0.01);
    s.to(9, 0.01);
    vi.advanceTimersByTime(STUCK_SEEK_MS * 5);
    expect(v.seeks).toEqual([]);
    v.opened();
    expect(v.seeks).toHaveLength(1);
    expect(v.seeks[0]).toBeCloseTo(7.848, 6);
    s.dispose();

    // Disposed before it opened: the wish goes with it.
    const w = fakeVideo(8, { metadata: false });
    const t = latestSeeker(w.el);
    t.to(2, 0.01);
    t.dispose();
    w.opened();
    expect(w.seeks).toEqual([]);
  });

  it('a seek to the end that never ends: it was asked inside the file, and the next wish cuts it short', () => {
    const v = fakeVideo(7.868);
    const s = latestSeeker(v.el, { frameS: 1 / 25 });
    s.to(8, 0.01);
    expect(v.seeks[0]).toBeCloseTo(7.848, 6);
    // Never ends: steps back are not held behind it for longer than the watch.
    s.to(7.835, 0.01);
    s.to(7.8, 0.01);
    expect(v.seeks).toHaveLength(1);
    vi.advanceTimersByTime(STUCK_SEEK_MS);
    expect(v.seeks.slice(1)).toEqual([7.8]);
    v.done();
    expect(v.seeks).toHaveLength(2);
    s.dispose();
  });

  it('a stuck seek with nothing else wished is asked once more; a seek started elsewhere still lets the wish through', () => {
    const v = fakeVideo();
    const s = latestSeeker(v.el);
    s.to(4, 0.01);
    vi.advanceTimersByTime(STUCK_SEEK_MS * 5);
    expect(v.seeks).toEqual([4, 4]);
    v.done();
    s.dispose();

    const w = fakeVideo();
    const t = latestSeeker(w.el);
    w.el.currentTime = 2; // the element's own seek (a load), never ended
    t.to(3, 0.01);
    expect(w.seeks).toEqual([2]);
    vi.advanceTimersByTime(STUCK_SEEK_MS);
    expect(w.seeks).toEqual([2, 3]);
    t.dispose();
    // Disposed: nothing more is asked of the element.
    vi.advanceTimersByTime(STUCK_SEEK_MS * 5);
    expect(w.seeks).toEqual([2, 3]);
  });
});
