import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { Project, VideoClip } from '../../types';
import { useTestRun } from '../test/testRun';
import { clip, item, project } from '../test/fixtures';
import { ClipInspector } from './ClipInspector';

function Harness({ start, onPatch }: { start: Project; onPatch: (p: Partial<VideoClip>) => void }) {
  const { state, run } = useTestRun(start, undefined, (name, args) => name === 'updateClip' && onPatch((args as { patch: Partial<VideoClip> }).patch));
  return <ClipInspector project={state.project} selectedClipIdx={0} run={run} />;
}

const videoProject = project({ media_pool: [item('v', 'video', 8000), item('ph', 'photo', 2500)] }, { video_track: [clip('v', 1000, 3500), clip('ph', 0, 2500)] });
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

describe('ClipInspector number fields', () => {
  it('keeps the draft while typing and commits once on Tab, Enter or blur; Escape restores', async () => {
    const user = userEvent.setup();
    const onPatch = vi.fn();
    render(<Harness start={videoProject} onPatch={onPatch} />);
    expect(screen.getByText('Duration on timeline · 2.50 s')).toBeTruthy();
    await user.clear(field('Out point (ms)'));
    await user.type(field('Out point (ms)'), '5000');
    expect(field('Out point (ms)').value).toBe('5000');
    expect(onPatch).not.toHaveBeenCalled();
    await user.tab();
    expect(onPatch.mock.calls).toEqual([[{ out_ms: 5000 }]]);
    expect(screen.getByText('Duration on timeline · 4.00 s')).toBeTruthy();

    await user.clear(field('Out point (ms)'));
    await user.type(field('Out point (ms)'), '99999{Enter}');
    expect(onPatch).toHaveBeenLastCalledWith({ out_ms: 8000 });

    await user.clear(field('In point (ms)'));
    await user.type(field('In point (ms)'), '7{Escape}');
    expect(field('In point (ms)').value).toBe('1000');
    fireEvent.blur(field('In point (ms)'));
    expect(onPatch).toHaveBeenCalledTimes(2);
  });

  it.each<[string, number, Partial<VideoClip>]>([
    ['In point (ms)', 50, { in_ms: 50 }],
    ['In point (ms)', 3450, { in_ms: 3400 }],
    ['Out point (ms)', 10, { out_ms: 1100 }],
  ])('%s %i gives %j', async (label, n, want) => {
    const user = userEvent.setup();
    const onPatch = vi.fn();
    render(<Harness start={videoProject} onPatch={onPatch} />);
    await user.clear(field(label));
    await user.type(field(label), `${n}{Enter}`);
    expect(onPatch).toHaveBeenLastCalledWith(want);
  });

  it('a photo takes the timeline limits and has no mute row', async () => {
    const user = userEvent.setup();
    const onPatch = vi.fn();
    const photo = project({ media_pool: [item('ph', 'photo', 2500)] }, { video_track: [clip('ph', 0, 2500)] });
    render(<Harness start={photo} onPatch={onPatch} />);
    expect(screen.queryByText('Mute source audio')).toBeNull();
    expect(screen.getByText('Transition in (n/a — first clip)')).toBeTruthy();
    await user.clear(field('Out point (ms)'));
    await user.type(field('Out point (ms)'), '9000{Enter}');
    expect(onPatch).toHaveBeenLastCalledWith({ out_ms: 9000 });
    await user.clear(field('Out point (ms)'));
    await user.type(field('Out point (ms)'), '700000{Enter}');
    expect(onPatch).toHaveBeenLastCalledWith({ out_ms: 600000 });
  });

  it('a clip without media shows (missing media), the mute row and no upper limit', async () => {
    const user = userEvent.setup();
    const onPatch = vi.fn();
    render(<Harness start={project({}, { video_track: [clip('gone', 0, 2000)] })} onPatch={onPatch} />);
    expect(screen.getByText('(missing media)')).toBeTruthy();
    await user.click(screen.getByRole('checkbox'));
    expect(onPatch).toHaveBeenLastCalledWith({ mute_audio: true });
    await user.clear(field('Out point (ms)'));
    await user.type(field('Out point (ms)'), '123456{Enter}');
    expect(onPatch).toHaveBeenLastCalledWith({ out_ms: 123456 });
  });

  it.each<[string, Project, number, string, string, boolean]>([
    ['an absent transition is the hard cut the render makes', project({ media_pool: [item('v', 'video', 8000)] }, { video_track: [clip('v', 0, 3000), clip('v', 0, 3000, { transition_in: null })] }), 1, 'Transition in', 'hard_cut', false],
    ['an unknown one too', project({ media_pool: [item('v', 'video', 8000)] }, { video_track: [clip('v', 0, 3000), clip('v', 0, 3000, { transition_in: 'wipe' })] }), 1, 'Transition in', 'hard_cut', false],
    ['after a clip left out of the film, the first clip in it has no join', project({ media_pool: [item('v', 'video', 8000)] }, { video_track: [clip('gone', 0, 3000), clip('v', 0, 3000, { transition_in: 'crossfade' })] }), 1, 'Transition in (n/a — first clip)', 'crossfade', true],
    ['a clip left out of the film has no join', project({ media_pool: [item('v', 'video', 8000)] }, { video_track: [clip('v', 0, 3000), clip('gone', 0, 3000, { transition_in: 'crossfade' })] }), 1, 'Transition in (n/a — not in the film)', 'crossfade', true],
  ])('%s', (_, p, idx, label, value, disabled) => {
    render(<ClipInspector project={p} selectedClipIdx={idx} run={() => false} />);
    const select = screen.getByLabelText(label) as HTMLSelectElement;
    expect([select.value, select.disabled]).toEqual([value, disabled]);
  });

  it('shows where the clip lies in the film', () => {
    const p = project({ media_pool: [item('v', 'video', 8000)] }, { video_track: [clip('v', 0, 3000), clip('v', 0, 2000, { transition_in: 'dip_to_black' })] });
    render(<ClipInspector project={p} selectedClipIdx={1} run={() => false} />);
    expect(screen.getByTestId('insp-film').textContent).toBe('Duration on timeline · 2.00 sIn the film · 2.40 s – 4.40 s · overlaps the clip before by 0.60 s');
  });
});

describe('ClipInspector media line', () => {
  it.each([
    [item('v', 'video', 8000, { width: 1920, height: 1080, probe: { rotation: -90 } }), 'v.mp4 · 1080×1920'],
    [item('v', 'photo', 0, { path: '/m/p-12345678.jpg', source_name: 'photo_phone.heic', width: 4000, height: 3000, probe: { rotation: 90 } }), 'photo_phone.heic · 3000×4000'],
    [item('v', 'video', 8000, { width: 720, height: 576, probe: { sample_aspect_ratio: '64:45' } }), 'v.mp4 · 1024×576'],
    [item('v', 'video', 8000), 'v.mp4'],
  ])('%#: %s', (media, want) => {
    render(<Harness start={project({ media_pool: [media] }, { video_track: [clip('v', 0, 3000)] })} onPatch={vi.fn()} />);
    expect(screen.getByTestId('insp-media').textContent).toBe(want);
  });
});
