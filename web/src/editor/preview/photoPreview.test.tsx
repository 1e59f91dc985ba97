import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeHost';
import { installFakeCore } from '../test/fakeCore';
import type { FakeCore } from '../test/fakeCore';
import { clip, item, project } from '../test/fixtures';
import { createPlayheadStore } from '../transport/clock';
import { whenFrameShown } from './hold';
import { forgetPreviewPictures } from './photoSource';
import { createVideoRegistry, PreviewPlayer } from './PreviewPlayer';

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore();
  forgetPreviewPictures();
});

const photos = [item('p1', 'photo', 0), item('p2', 'photo', 0), item('p3', 'photo', 0)];
const slideshow = project({ media_pool: photos }, { video_track: photos.map((p) => clip(p.id, 0, 2500, { transition_in: 'crossfade' })) });

function show(playheadMs: number, playing = false) {
  const playhead = createPlayheadStore(playheadMs);
  render(<PreviewPlayer project={slideshow} projectPath="/proj/p.vorn" playhead={playhead} playing={playing} registry={{ current: createVideoRegistry() }} />);
  return playhead;
}
const shown = () => screen.queryByTestId('preview-photo')?.getAttribute('src') ?? null;
const copyOf = (id: string) => encodeURIComponent(`/proj/p.thumbs/${id}.preview.jpg`);

describe("the preview's photos", () => {
  it("come from the core's preview copy, never the photo's own file, and the next one is decoded before it is due", async () => {
    const decoded: string[] = [];
    vi.spyOn(HTMLImageElement.prototype, 'decode').mockImplementation(function (this: HTMLImageElement) {
      decoded.push(this.src);
      return Promise.resolve();
    });
    const playhead = show(1000);
    await vi.waitFor(() => expect(shown()).toContain(copyOf('p1')));
    expect(core.callsOf('media_preview_picture').map((c) => c.args)).toContainEqual({ projectPath: '/proj/p.vorn', mediaId: 'p1', sourcePath: '/media/p1.jpg' });
    // The clip after it is asked and decoded while the first one shows, waiting hidden.
    await vi.waitFor(() => expect(decoded.some((u) => u.includes(copyOf('p2')))).toBe(true));
    const waiting = screen.getByTestId('preview-next-photo');
    expect(waiting.style.visibility).toBe('hidden');
    expect([...document.querySelectorAll('img')].some((i) => i.src.includes(encodeURIComponent('/media/')))).toBe(false);
    // At the change the waiting picture is the one shown: the same element, nothing to load.
    act(() => playhead.set(2800));
    expect(screen.getByTestId('preview-photo')).toBe(waiting);
    expect(waiting.style.visibility).toBe('visible');
  });

  it("shows nothing of a photo before it is decoded, and falls back to the tile's picture where no copy is made", async () => {
    const decode = deferred<void>();
    vi.spyOn(HTMLImageElement.prototype, 'decode').mockImplementation(() => decode.promise);
    core.on('media_preview_picture', () => {
      throw 'Command media_preview_picture not found';
    });
    core.on('media_generate_thumbnail', (a) => `/proj/p.thumbs/${(a as { mediaId: string }).mediaId}.jpg`);
    show(1000);
    await vi.waitFor(() => expect(core.callsOf('media_generate_thumbnail').length).toBeGreaterThan(0));
    await act(async () => {});
    expect(shown()).toBeNull();
    await act(async () => decode.resolve());
    await vi.waitFor(() => expect(shown()).toContain(encodeURIComponent('/proj/p.thumbs/p1.jpg')));
  });

  it('says so when no picture can be had of it', async () => {
    core.on('media_preview_picture', () => {
      throw 'io: No such file or directory';
    });
    core.on('media_generate_thumbnail', () => {
      throw 'io: No such file or directory';
    });
    show(1000);
    await screen.findByText("Can't show p1.jpg: the file is missing or unreadable.");
  });
});

// An element whose seeks and presented frames a test plays out.
function fakeVideo() {
  const el = document.createElement('video');
  let t = 0;
  let seeking = false;
  const frames: ((now: number, meta: { mediaTime: number }) => void)[] = [];
  Object.defineProperty(el, 'currentTime', { configurable: true, get: () => t, set: (v: number) => ((t = v), (seeking = true)) });
  Object.defineProperty(el, 'seeking', { configurable: true, get: () => seeking });
  Object.assign(el, {
    requestVideoFrameCallback: (cb: (now: number, meta: { mediaTime: number }) => void) => frames.push(cb),
    cancelVideoFrameCallback: () => {},
  });
  return {
    el,
    seeked: () => {
      seeking = false;
      el.dispatchEvent(new Event('seeked'));
    },
    present: (mediaTime: number) => frames.splice(0).forEach((cb) => cb(0, { mediaTime })),
  };
}

describe('a seek counts as done when the element shows a frame of its time', () => {
  afterEach(() => vi.useRealTimers());

  it('not at its seeked event, not on the first frame of the file it presents first, but on the frame sought', () => {
    const v = fakeVideo();
    const done = vi.fn();
    v.el.currentTime = 8.9977;
    whenFrameShown(v.el, 0.04, done);
    v.seeked();
    // What a long-GOP transport stream presents first: its first frame.
    v.present(0.7035);
    expect(done).not.toHaveBeenCalled();
    v.present(8.9977);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('a frame of the time presented before the seek ends waits for its end; nothing shown in time lets go after the bound', () => {
    vi.useFakeTimers();
    const v = fakeVideo();
    const done = vi.fn();
    v.el.currentTime = 2;
    whenFrameShown(v.el, 0.04, done, 1500);
    v.present(2);
    expect(done).not.toHaveBeenCalled();
    v.seeked();
    expect(done).toHaveBeenCalledTimes(1);

    const w = fakeVideo();
    const late = vi.fn();
    w.el.currentTime = 5;
    whenFrameShown(w.el, 0.04, late, 1500);
    w.seeked();
    vi.advanceTimersByTime(1499);
    expect(late).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(late).toHaveBeenCalledTimes(1);
  });
});
