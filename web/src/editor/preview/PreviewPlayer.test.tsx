import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Project } from '../../types';
import { installFakeCore } from '../test/fakeCore';
import { clip, item, project } from '../test/fixtures';
import type { Draft } from '../timeline/gestures';
import { createPlayheadStore } from '../transport/clock';
import { createVideoRegistry, PreviewPlayer } from './PreviewPlayer';
import { trimFrame } from './trimFrame';

beforeEach(() => {
  installFakeCore();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  // The elements have opened their files (the seeks wait for that), with no frame yet.
  vi.spyOn(HTMLMediaElement.prototype, 'readyState', 'get').mockReturnValue(1);
});

const pool = [item('a', 'video', 4000), item('b', 'video', 4000), item('ph', 'photo', 0)];
const withOut = (out: number): Project =>
  project({ media_pool: pool }, {
    video_track: [clip('a', 0, out), clip('b', 0, 3000)],
    fx_track: [{ kind: 'caption', start_ms: 0, duration_ms: 9000, payload: { text: 'Hello' } }],
  });

// The seeks asked of an element, and a hand on whether one is still running.
function watch(el: HTMLVideoElement) {
  let t = el.currentTime;
  let seeking = false;
  const seeks: number[] = [];
  Object.defineProperty(el, 'currentTime', { configurable: true, get: () => t, set: (v: number) => ((t = v), seeks.push(v)) });
  Object.defineProperty(el, 'seeking', { configurable: true, get: () => seeking });
  return {
    seeks,
    running: () => (seeking = true),
    done: () => {
      seeking = false;
      el.dispatchEvent(new Event('seeked'));
    },
  };
}

const videoOf = (name: string) => [...document.querySelectorAll('video')].find((v) => v.src.includes(`${name}.mp4`) || v.src.includes(`${name}.MTS`)) as HTMLVideoElement;

function setup(p: Project, playheadMs: number) {
  const playhead = createPlayheadStore(playheadMs);
  const registry = { current: createVideoRegistry() };
  const view = (shown: Project, saved: Project, draft: Draft | null) => (
    <PreviewPlayer project={shown} projectPath="/p.vorn" playhead={playhead} playing={false} registry={registry} trim={trimFrame(saved, draft)} />
  );
  const utils = render(view(p, p, null));
  return { ...utils, playhead, show: (shown: Project, saved: Project, draft: Draft | null) => utils.rerender(view(shown, saved, draft)) };
}

describe('the preview while a clip edge is held', () => {
  it('shows the out edge with one seek at a time (the latest wish kept), no text over it, and then the playhead exactly', async () => {
    const saved = withOut(3000);
    const { show } = setup(saved, 2250);
    // Found a moment before the effect that seeks it has run.
    await vi.waitFor(() => expect([videoOf('a')?.currentTime, !!videoOf('b')]).toEqual([2.25, true]));
    const [a, b] = [watch(videoOf('a')), watch(videoOf('b'))];
    const drag = (out: number) => show(withOut(out), saved, { kind: 'clip', idx: 0, edge: 'out', patch: { out_ms: out } });

    drag(2500);
    expect(a.seeks).toEqual([2.499]);
    expect(screen.getByTestId('preview-video')).toBe(videoOf('a'));
    expect(screen.queryByText('Hello')).toBeNull();
    a.running();
    drag(2400);
    drag(2300);
    expect(a.seeks).toEqual([2.499]);
    act(() => a.done());
    expect(a.seeks).toEqual([2.499, 2.299]);
    act(() => a.done());
    expect(a.seeks).toHaveLength(2);
    // The clip after it waited where it was.
    expect(b.seeks).toEqual([]);

    // Released: the playhead's frame, 49 ms from the edge, is sought to the millisecond.
    const after = withOut(2300);
    show(after, after, null);
    expect(a.seeks).toEqual([2.499, 2.299, 2.25]);
    expect(screen.getByTestId('preview-video')).toBe(videoOf('a'));
    expect(screen.getByText('Hello')).toBeTruthy();
  });

  it("brings the next clip's waiting element forward at its new in point; a photo's trim shows the photo", async () => {
    const p = project({ media_pool: pool }, { video_track: [clip('a', 0, 3000), clip('b', 0, 3000), clip('ph', 0, 2500)] });
    const { show } = setup(p, 1000);
    await vi.waitFor(() => expect(videoOf('b')).toBeTruthy());
    const b = videoOf('b');
    expect(b.dataset.testid).toBe('preview-next');
    const held = (d: Draft) => show(p, p, d);
    held({ kind: 'clip', idx: 1, edge: 'in', patch: { in_ms: 1250 } });
    expect(screen.getByTestId('preview-video')).toBe(b);
    expect(b.currentTime).toBe(1.25);
    expect(videoOf('a').dataset.testid).toBe('preview-next');
    expect(videoOf('a').style.opacity).toBe('0');

    held({ kind: 'clip', idx: 2, edge: 'in', patch: { out_ms: 1800 } });
    await screen.findByTestId('preview-photo');
    expect(screen.queryByTestId('preview-video')).toBeNull();
    show(p, p, null);
    expect(screen.getByTestId('preview-video')).toBe(videoOf('a'));
    expect(screen.queryByTestId('preview-photo')).toBeNull();
  });
});

describe('the paused preview following the playhead', () => {
  it('seeks on every frame step, and shows the last frame at and after the film\'s end', async () => {
    const p = project({ media_pool: pool }, { video_track: [clip('a', 0, 3000), clip('b', 0, 3000)] });
    const { playhead } = setup(p, 1000);
    await vi.waitFor(() => expect([videoOf('a')?.currentTime, !!videoOf('b')]).toEqual([1, true]));
    const a = watch(videoOf('a'));
    for (const ms of [1033, 1066, 1099]) {
      act(() => playhead.set(ms));
      act(() => a.done());
    }
    expect(a.seeks).toEqual([1.033, 1.066, 1.099]);
    // One frame back after the end is the same last frame: nothing is left waiting.
    const b = watch(videoOf('b'));
    for (const ms of [6000, 9000, 5967]) {
      act(() => playhead.set(ms));
      expect(screen.getByTestId('preview-video')).toBe(videoOf('b'));
      act(() => b.done());
    }
    expect(b.seeks).toEqual([2.967]);
    act(() => playhead.set(5934));
    expect(b.seeks).toEqual([2.967, 2.934]);
  });
});

describe("a transport stream's clock", () => {
  it('asks the element for the source time plus the stream\'s clock shift, and the playback clock takes it back off', async () => {
    const { nextPlayhead } = await import('../transport/usePlayback');
    const ts = item('ts', 'video', 4000, { path: '/media/ts.MTS', probe: { format: 'mpegts', start_time: 1.4, clock_start: 0.7 } });
    const p = project({ media_pool: [ts] }, { video_track: [clip('ts', 1000, 3000)] });
    const playhead = createPlayheadStore(500);
    const registry = { current: createVideoRegistry() };
    render(<PreviewPlayer project={p} projectPath="/p.vorn" playhead={playhead} playing={false} registry={registry} />);
    // 1.5 s into the file as the render counts it is 2.2 s on the element's clock.
    await vi.waitFor(() => expect(videoOf('ts')?.currentTime).toBeCloseTo(2.2, 6));
    const el = videoOf('ts');
    expect(registry.current.active).toMatchObject({ idx: 0, inMs: 1000, shiftMs: 700 });
    Object.defineProperty(el, 'readyState', { configurable: true, get: () => 4 });
    Object.defineProperty(el, 'paused', { configurable: true, get: () => false });
    el.currentTime = 2.7;
    // The element at 2.0 s of the source: the film is 1.0 s into the clip.
    expect(nextPlayhead({ project: p, playheadMs: 900, dt: 16, registry: registry.current }).ms).toBeCloseTo(1000, 6);
  });
});

describe("a transport stream's tail, paused", () => {
  it('lays the decoded frame over the element where its seeks stop, and playing takes it away', async () => {
    const core = installFakeCore();
    core.on('media_still_frame', (args) => `/p.thumbs/ts-at-${(args as { atMs: number }).atMs}.jpg`);
    const ts = item('ts', 'video', 6005, { path: '/media/ts.MTS', probe: { format: 'mpegts', fps: 25, duration_sec: 6.0058, start_time: 1.4742, clock_start: 0.7 } });
    const p = project({ media_pool: [ts] }, { video_track: [clip('ts', 0, 6005)] });
    const playhead = createPlayheadStore(4000);
    const registry = { current: createVideoRegistry() };
    const view = (playing: boolean) => <PreviewPlayer project={p} projectPath="/p.vorn" playhead={playhead} playing={playing} registry={registry} />;
    const { rerender } = render(view(false));
    await vi.waitFor(() => expect(videoOf('ts')).toBeTruthy());
    const el = videoOf('ts');
    Object.defineProperty(el, 'duration', { configurable: true, get: () => 6.0647 });
    act(() => void el.dispatchEvent(new Event('durationchange')));
    const still = () => document.querySelector<HTMLImageElement>('[data-testid=preview-still]');
    // Inside the element's reach: no still, nothing asked.
    await act(async () => {});
    expect([still(), core.callsOf('media_still_frame').length]).toEqual([null, 0]);
    // In the last frame: the frame starting at 5.96 s, served by the media server.
    act(() => playhead.set(5990));
    await vi.waitFor(() => expect(still()?.src).toContain(encodeURIComponent('/p.thumbs/ts-at-5960.jpg')));
    expect(core.callsOf('media_still_frame').map((c) => c.args)).toEqual([{ projectPath: '/p.vorn', mediaId: 'ts', sourcePath: '/media/ts.MTS', atMs: 5960 }]);
    rerender(view(true));
    expect(still()).toBeNull();
    // Paused there again: the frame made once is shown again without asking.
    rerender(view(false));
    await vi.waitFor(() => expect(still()).not.toBeNull());
    expect(core.callsOf('media_still_frame')).toHaveLength(1);
    // Back inside the element's reach: gone.
    act(() => playhead.set(3000));
    expect(still()).toBeNull();
  });
});

describe('a video whose picture size comes late', () => {
  it('plays on when the size follows the metadata, and is told undecodable only if it never comes', async () => {
    const withCodec = (id: string) => item(id, 'video', 4000, { probe: { v_codec: 'h264' } });
    const p = project({ media_pool: [withCodec('a'), withCodec('b')] }, { video_track: [clip('a', 0, 3000), clip('b', 0, 3000)] });
    const registry = { current: createVideoRegistry() };
    render(<PreviewPlayer project={p} projectPath="/p.vorn" playhead={createPlayheadStore(1000)} playing={false} registry={registry} />);
    await vi.waitFor(() => expect([!!videoOf('a'), !!videoOf('b')]).toEqual([true, true]));
    vi.useFakeTimers();
    try {
      const width = { a: 0, b: 0 };
      for (const name of ['a', 'b'] as const) {
        Object.defineProperty(videoOf(name), 'videoWidth', { configurable: true, get: () => width[name] });
        act(() => void videoOf(name).dispatchEvent(new Event('loadedmetadata')));
      }
      // The web view tells the size of the first a moment after it could already play.
      width.a = 320;
      act(() => void vi.advanceTimersByTime(3000));
      expect(screen.queryByTestId('preview-message')).toBeNull();
      expect(screen.getByTestId('preview-video')).toBe(videoOf('a'));
      expect([...registry.current.failed]).toEqual(['b']);
    } finally {
      vi.useRealTimers();
    }
  });
});
