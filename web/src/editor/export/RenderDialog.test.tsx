import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeHost';
import type { RenderPreset } from '../../types';
import { installFakeCore } from '../test/fakeCore';
import type { FakeCore } from '../test/fakeCore';
import { clip, item, project } from '../test/fixtures';
import { RenderDialog } from './RenderDialog';

const PRESETS: RenderPreset[] = [
  { id: 'youtube_1080p', label: 'YouTube 1080p', container: 'mp4', video_codec: 'libx264', video_bitrate_kbps: 8000, audio_codec: 'aac', audio_bitrate_kbps: 192, width: 1920, height: 1080, fps: 30, allows_hwaccel: true },
  { id: 'prores_422_1080p', label: 'ProRes 422 1080p (mastering)', container: 'mov', video_codec: 'prores_ks', video_bitrate_kbps: null, audio_codec: 'pcm_s16le', audio_bitrate_kbps: 1536, width: 1920, height: 1080, fps: 30, allows_hwaccel: false },
];

const proj = project({ name: 'Tomas & Ilse', media_pool: [item('a', 'video')] }, { video_track: [clip('a', 0, 3000)] });
let core: FakeCore;

beforeEach(() => {
  core = installFakeCore();
  core.on('render_presets', () => PRESETS);
  core.on('render_start', () => 'r1');
  core.on('render_cancel', () => null);
  // The pool's files are there; the output files are not yet.
  core.on('path_exists', (a) => (a as { path: string }).path.startsWith('/media/'));
});

const renderButton = () => screen.getByRole('button', { name: 'Render…' });

describe('RenderDialog', () => {
  it.each([
    ['the film the timeline shows', proj, 'Film length 00:00:03.00 · 1 clip'],
    ['and the clips the render leaves out', project({ media_pool: [item('a', 'video')] }, { video_track: [clip('a', 0, 3000), clip('gone', 0, 2000), clip('a', 0, 2000, { transition_in: 'crossfade' })] }), 'Film length 00:00:04.12 · 2 clips · 1 left out (media missing)'],
  ])('tells %s', async (_, p, line) => {
    render(<RenderDialog project={p} onClose={() => undefined} />);
    expect((await screen.findByTestId('render-length')).textContent).toBe(line);
  });
  it('renders with the chosen preset, follows progress to the end and ignores a backdrop click while rendering', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    core.on('dialog_save', () => '/v/out');
    render(<RenderDialog project={proj} onClose={onClose} />);
    await user.click(await screen.findByText('ProRes 422 1080p (mastering)'));
    await user.click(renderButton());
    const save = core.callsOf('dialog_save')[0].args!;
    expect(save).toMatchObject({ defaultPath: 'Tomas  Ilse.mov', filters: [{ name: 'MOV', extensions: ['mov'] }] });
    await screen.findByText('Rendering ProRes 422 1080p (mastering) → out.mov');
    expect(core.callsOf('render_start')[0].args!.req).toMatchObject({ preset_id: 'prores_422_1080p', out_path: '/v/out.mov' });

    // The render's first step is named until its runs report.
    act(() => core.emit('render:progress', { render_id: 'r1', out_time_ms: 0, total_ms: 3000, done: false, error: null, step: 'Reading the clips' }));
    expect((await screen.findByTestId('render-step')).textContent).toBe('Reading the clips…');
    act(() => core.emit('render:progress', { render_id: 'r1', out_time_ms: 1500, total_ms: 3000, done: false, error: null }));
    expect(screen.getByTestId('render-pct').textContent).toBe('50.0%');
    expect(screen.getByTestId('render-step').textContent).toBe('');
    await user.keyboard('{Escape}');
    await user.click(document.querySelector('[role="dialog"]')!.parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    act(() => core.emit('render:progress', { render_id: 'r1', out_time_ms: 3000, total_ms: 3000, done: true, error: null }));
    expect(screen.getByText('✓ Render complete')).toBeTruthy();
    expect(screen.getByTestId('render-out').textContent).toBe('/v/out.mov');
  });

  it('offers no second start while the save dialog is open', async () => {
    const user = userEvent.setup();
    const pick = deferred<string | null>();
    core.on('dialog_save', () => pick.promise);
    render(<RenderDialog project={proj} onClose={() => {}} />);
    await user.click(renderButton());
    expect((renderButton() as HTMLButtonElement).disabled).toBe(true);
    await user.click(renderButton());
    await act(async () => pick.resolve(null));
    expect(core.callsOf('dialog_save')).toHaveLength(1);
    expect(core.callsOf('render_start')).toHaveLength(0);
    expect((renderButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('asks before replacing a file whose name got the extension added', async () => {
    const user = userEvent.setup();
    core.on('dialog_save', () => '/v/out');
    core.on('path_exists', (a) => ['/v/out.mp4', '/media/a.mp4'].includes((a as { path: string }).path));
    render(<RenderDialog project={proj} onClose={() => {}} />);
    await user.click(renderButton());
    await screen.findByText(/“out\.mp4” already exists/);
    expect(core.callsOf('render_start')).toHaveLength(0);
    await user.click(screen.getByRole('button', { name: 'Replace' }));
    await screen.findByText(/Rendering YouTube 1080p/);
    expect(core.callsOf('render_start')[0].args!.req).toMatchObject({ out_path: '/v/out.mp4' });
  });

  it('shows failing presets and a failing save dialog, and still renders with the default preset', async () => {
    const user = userEvent.setup();
    core.on('render_presets', () => {
      throw 'channel closed';
    });
    core.on('dialog_save', () => {
      throw 'no display';
    });
    render(<RenderDialog project={proj} onClose={() => {}} />);
    expect((await screen.findByTestId('render-error')).textContent).toContain('channel closed');
    await user.click(renderButton());
    await waitFor(() => expect(screen.getByTestId('render-error').textContent).toContain('no display'));
    core.on('dialog_save', () => '/v/a.mp4');
    await user.click(renderButton());
    await screen.findByText(/Rendering +→ a\.mp4/);
    expect(core.callsOf('render_start')[0].args!.req).toMatchObject({ preset_id: 'youtube_1080p', out_path: '/v/a.mp4' });
  });

  it('names each file of the film that is gone and offers no Export until it is back', async () => {
    const user = userEvent.setup();
    const photoId = '1a2b3c4d-0000-4000-8000-000000000001';
    const heicId = '5e6f7a8b-0000-4000-8000-000000000002';
    const p = project(
      {
        media_pool: [
          item('a', 'video'),
          item(photoId, 'photo', 0, { path: '/gone/IMG_0003-1a2b3c4d.jpg' }),
          item(heicId, 'photo', 0, { path: '/gone/IMG_0042-5e6f7a8b.jpg', source_name: 'IMG_0042.HEIC' }),
          item('unused', 'video', 3000, { path: '/gone/unused.mp4' }),
          item('song', 'audio', 3000, { path: '/gone/song.m4a' }),
        ],
      },
      {
        video_track: [clip('a', 0, 3000), clip(photoId, 0, 0), clip(heicId, 0, 0), clip(photoId, 0, 0)],
        music_track: [{ media_id: 'song', start_ms: 0 }],
      },
    );
    let back = false;
    core.on('path_exists', (a) => (a as { path: string }).path.startsWith('/media/') || back);
    render(<RenderDialog project={p} onClose={() => {}} />);
    const warning = await screen.findByTestId('render-missing');
    expect([...warning.children].map((c) => c.textContent)).toEqual([
      'IMG_0003.jpg is missing — put the file back at its place or remove its clip',
      'IMG_0042.HEIC is missing — put the file back at its place or remove its clip',
      'The music “song.m4a” is missing — put the file back at its place or choose other music',
    ]);
    expect((renderButton() as HTMLButtonElement).disabled).toBe(true);
    // The hint names only what the editor offers: no relink.
    expect(renderButton().getAttribute('title')).toBe('Put the missing files back at their places, or remove their clips, first');
    await user.click(renderButton());
    expect(core.callsOf('dialog_save')).toHaveLength(0);
    expect(core.callsOf('render_start')).toHaveLength(0);
    // The files are put back while the window is away; coming back looks again.
    back = true;
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(screen.queryByTestId('render-missing')).toBeNull());
    expect((renderButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('cancel returns to idle and the killed render\'s error stays hidden; a start failure shows verbatim', async () => {
    const user = userEvent.setup();
    core.on('dialog_save', () => '/v/a.mp4');
    render(<RenderDialog project={proj} onClose={() => {}} />);
    await user.click(renderButton());
    await user.click(await screen.findByRole('button', { name: 'Cancel render' }));
    expect(core.callsOf('render_cancel')[0].args).toEqual({ renderId: 'r1' });
    act(() => core.emit('render:progress', { render_id: 'r1', out_time_ms: 0, total_ms: 3000, done: true, error: 'Killed' }));
    expect(screen.queryByTestId('render-error')).toBeNull();
    core.on('render_start', () => {
      throw 'Timeline is empty — add at least one clip.';
    });
    await user.click(renderButton());
    expect((await screen.findByTestId('render-error')).textContent).toBe('Timeline is empty — add at least one clip.');
    expect(renderButton()).toBeTruthy();
  });
});
