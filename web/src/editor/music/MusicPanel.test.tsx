import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AudioBed } from '../../types';
import { installFakeCore } from '../test/fakeCore';
import type { FakeCore } from '../test/fakeCore';
import type { Run } from '../actions';
import { MusicPanel } from './MusicPanel';
import { collectMoods, formatBedDuration, moodColor, previewGain } from './musicModel';

describe('music helpers', () => {
  it.each([[0, '0:00'], [59500, '1:00'], [65000, '1:05']])('formatBedDuration(%i) = %s', (ms, want) => expect(formatBedDuration(ms)).toBe(want));

  it('collects moods by case in code-unit order and colours them without case', () => {
    const moods = collectMoods([{ mood: 'romantic' }, { mood: 'Epic' }, { mood: 'epic' }, { mood: null }, { mood: 'Epic' }]);
    expect(moods).toEqual(['Epic', 'epic', 'romantic']);
    expect(moods.map(moodColor)).toEqual(['#a884ff', '#a884ff', '#e8b86b']);
    expect(moodColor(undefined)).toBe('#a9a9b3');
  });

  it('never plays louder than full level', () => {
    expect([previewGain(6), previewGain(undefined), previewGain(-20)]).toEqual([1, 1, 0.1]);
  });
});

const beds: AudioBed[] = [
  { id: 'b1', name: 'First Dance', mood: 'romantic', duration_ms: 65000, source: 'curated' },
  { id: 'b2', name: 'Big Entrance', mood: 'Epic', duration_ms: 120000, source: 'suno' },
  { id: 'b3', name: 'No Mood', duration_ms: 30000, source: 'upload' },
];

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore();
  core.on('audio_beds_catalog', () => beds);
});

describe('MusicPanel', () => {
  it('filters by mood, adds on double-click and writes only the moved slider', async () => {
    const user = userEvent.setup();
    const run = vi.fn<Run>(() => true);
    render(<MusicPanel eventId={null} currentMusic={{ bed_id: 'b2', start_ms: 0, volume_db: 0 }} run={run} onStartDrag={() => {}} />);
    await screen.findByText('First Dance');
    expect(screen.getByText('Catalog · 3')).toBeTruthy();
    expect(screen.getByText('0dB')).toBeTruthy();
    expect(screen.getByText('1500ms')).toBeTruthy();
    expect(screen.getByText('2000ms')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Epic' }));
    expect(screen.queryByText('First Dance')).toBeNull();
    expect(screen.queryByText('No Mood')).toBeNull();
    await user.dblClick(screen.getAllByText('Big Entrance').find((e) => e.dataset.testid !== 'current-music-name')!);
    expect(run).toHaveBeenCalledWith('setMusicBed', { bedId: beds[1].id });
    run.mockClear();
    fireEvent.change(screen.getByLabelText('Fade in'), { target: { value: '0' } });
    expect(run.mock.calls.map((c) => [c[0], (c[1] as { patch: unknown }).patch])).toEqual([['updateMusic', { fade_in_ms: 0 }]]);
  });

  it('names the current music by the catalog name of its bed, though the clip also names the bed\'s cached file', async () => {
    const pool = [{ id: 'm1', path: '/cache/b7.3.mp3', kind: 'audio', duration_ms: 1, imported_at: '' }];
    const show = (bed_id: string) => (
      <MusicPanel eventId={null} currentMusic={{ bed_id, media_id: 'm1', start_ms: 0 }} mediaPool={pool} run={() => false} onStartDrag={() => {}} />
    );
    const { rerender } = render(show('b1'));
    await vi.waitFor(() => expect(screen.getByTestId('current-music-name').textContent).toBe('First Dance'));
    rerender(show('b9'));
    expect(screen.getByTestId('current-music-name').textContent).toBe('b7.3.mp3');
  });

  it('shows a refresh failure above the list it keeps', async () => {
    const user = userEvent.setup();
    core.on('audio_beds_refresh', () => {
      throw 'Music library requires a signed-in account.';
    });
    render(<MusicPanel eventId={null} currentMusic={null} run={() => false} onStartDrag={() => {}} />);
    await screen.findByText('First Dance');
    await user.click(screen.getByRole('button', { name: 'Refresh' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Music library requires a signed-in account.');
    expect(screen.getByText('First Dance')).toBeTruthy();
    core.on('audio_beds_refresh', () => []);
    await user.click(screen.getByRole('button', { name: 'Refresh' }));
    await act(async () => {});
    expect(screen.getByText('The music library has no beds yet. Refresh to look again.')).toBeTruthy();
  });

  it('an empty list says why where the backend tells it, not a guess', async () => {
    core.on('audio_beds_catalog', () => []);
    core.on('audio_beds_refresh', () => {
      throw 'Your sign-in has expired. Please sign out and sign in again to continue.';
    });
    const { unmount } = render(<MusicPanel eventId={null} currentMusic={null} run={() => true} onStartDrag={() => {}} />);
    expect((await screen.findByRole('alert')).textContent).toBe('Your sign-in has expired. Please sign out and sign in again to continue.');
    expect(screen.queryByText(/may not be reachable/)).toBeNull();
    unmount();
    // The backend answers, and its library is empty indeed.
    core.on('audio_beds_refresh', () => []);
    render(<MusicPanel eventId={null} currentMusic={null} run={() => true} onStartDrag={() => {}} />);
    expect(await screen.findByText('The music library has no beds yet. Refresh to look again.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
