import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Project } from '../../types';
import { installFakeCore } from '../test/fakeCore';
import type { FakeCore } from '../test/fakeCore';
import { item, project } from '../test/fixtures';
import { createPlayheadStore } from '../transport/clock';
import { rememberBeds } from './bedNames';
import { MusicPreview } from './MusicPreview';

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
});

const audioProject = (start_ms = 2000): Project =>
  project({ media_pool: [item('m', 'audio', 60000)] }, { music_track: [{ media_id: 'm', start_ms, volume_db: 6 }] });

describe('MusicPreview', () => {
  it('plays from timeline 0 at no more than full level and re-seeks only when drift passes 0.25 s', async () => {
    const playhead = createPlayheadStore(1000);
    const { rerender } = render(<MusicPreview project={audioProject()} playhead={playhead} playing={false} />);
    const el = (await screen.findByTestId('music-preview')) as HTMLAudioElement;
    expect(el.volume).toBe(1);
    // Paused: follows the playhead, ignoring the member the render ignores (the element can be
    // found a moment before the effect that seeks it has run).
    await vi.waitFor(() => expect(el.currentTime).toBe(1));
    rerender(<MusicPreview project={audioProject()} playhead={playhead} playing />);
    el.currentTime = 1.2;
    act(() => playhead.set(1300));
    expect(el.currentTime).toBe(1.2);
    act(() => playhead.set(1500));
    expect(el.currentTime).toBe(1.5);
  });

  it('plays a catalog bed from the music cache, and says why when it cannot', async () => {
    core.on('audio_beds_ensure_cached', (a) => `/cache/${(a as { bedId: string }).bedId}.m4a`);
    const onStatus = vi.fn();
    const bed = (id: string) => project({}, { music_track: [{ bed_id: id, start_ms: 0 }] });
    const playhead = createPlayheadStore(0);
    const { rerender } = render(<MusicPreview project={bed('b1')} playhead={playhead} playing={false} onStatus={onStatus} />);
    expect(((await screen.findByTestId('music-preview')) as HTMLAudioElement).src).toContain(encodeURIComponent('/cache/b1.m4a'));
    core.on('audio_beds_ensure_cached', () => {
      throw "Couldn't cache music bed `b2`: offline";
    });
    rerender(<MusicPreview project={bed('b2')} playhead={playhead} playing={false} onStatus={onStatus} />);
    await vi.waitFor(() => expect(onStatus).toHaveBeenLastCalledWith("Music preview is silent: Couldn't cache music bed `b2`: offline"));
    expect(screen.queryByTestId('music-preview')).toBeNull();
  });

  it('says so when the web view cannot play the bed it was given', async () => {
    core.on('audio_beds_ensure_cached', () => '/data/music/b1-v2.m4a');
    rememberBeds([{ id: 'b1', name: 'Slow Waltz', duration_ms: 1000, source: 'curated' }]);
    const onStatus = vi.fn();
    render(<MusicPreview project={project({}, { music_track: [{ bed_id: 'b1', start_ms: 0 }] })} playhead={createPlayheadStore(0)} playing={false} onStatus={onStatus} />);
    const el = await screen.findByTestId('music-preview');
    expect(onStatus).toHaveBeenLastCalledWith(null);
    fireEvent.error(el);
    expect(onStatus).toHaveBeenLastCalledWith('Music preview is silent: the bed “Slow Waltz” could not be played.');
  });
});
