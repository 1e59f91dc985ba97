import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FontCatalog, FxClip, Project } from '../../types';
import { useTestRun } from '../test/testRun';
import { installFakeCore } from '../test/fakeCore';
import type { FakeCore } from '../test/fakeCore';
import { clip, item, project } from '../test/fixtures';
import { TextPanel } from './TextPanel';
import { humanizeSlug, namedFontSize } from './textModel';

describe('text helpers', () => {
  it.each<[unknown, string]>([
    ['large', 'large'], ['huge', 'medium'], [undefined, 'medium'], [null, 'medium'],
    [32, 'small'], [33, 'medium'], [50, 'medium'], [64, 'large'], [80, 'large'], [81, 'xlarge'],
  ])('namedFontSize(%j) = %s', (v, want) => expect(namedFontSize(v)).toBe(want));

  it.each([['slide_up', 'Slide Up'], ['bottom_left', 'Bottom Left'], ['none', 'None'], ['xlarge', 'Xlarge']])('humanizeSlug(%s) = %s', (v, want) =>
    expect(humanizeSlug(v)).toBe(want));
});

const CATALOG: FontCatalog = {
  default_slug: 'playfair-display',
  fonts: [
    { slug: 'playfair-display', name: 'Playfair Display', category: 'serif' },
    { slug: 'great-vibes', name: 'Great Vibes', category: 'cursive', sample: 'Forever' },
  ],
};

function Harness({ start, onPatch, totalMs = 0 }: { start: Project; onPatch?: (p: Partial<FxClip>) => void; totalMs?: number }) {
  const { state, run } = useTestRun(start, { clip: null, fx: start.timeline.fx_track.length ? 0 : null }, (name, args) => name === 'updateFx' && onPatch?.((args as { patch: Partial<FxClip> }).patch));
  return <TextPanel project={state.project} totalMs={totalMs} selectedFxIdx={state.selection.fx} run={run} />;
}

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore();
  core.on('fonts_catalog', () => CATALOG);
});

// An 11.5 s film (one video clip) under the text, as the editor's `totalMs` says.
const withClip = (c: FxClip) => project({ media_pool: [item('v', 'video', 11_500)] }, { fx_track: [c], video_track: [clip('v', 0, 11_500)] });

describe('TextPanel', () => {
  it('a lower third shows Bottom, a numeric size shows Large and a choice stores the name', async () => {
    const user = userEvent.setup();
    const onPatch = vi.fn();
    render(<Harness start={project()} onPatch={onPatch} />);
    expect(screen.getByText('None yet — drop a caption or title above.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: '+ Lower third' }));
    expect(screen.getByText('Edit Lower third')).toBeTruthy();
    expect((screen.getByLabelText('Position') as HTMLSelectElement).value).toBe('bottom');
    expect((screen.getByLabelText('Size') as HTMLSelectElement).value).toBe('large');
    await user.selectOptions(screen.getByLabelText('Size'), 'Medium');
    expect(onPatch.mock.calls[0][0].payload).toMatchObject({ text: 'Caption', font_size: 'medium', background: 'subtle' });
    expect(onPatch.mock.calls[0][0].payload).not.toHaveProperty('position');
  });

  it('the text colour is a button in the Tab order that opens the picker; a pick stores the colour', async () => {
    const user = userEvent.setup();
    const onPatch = vi.fn();
    render(<Harness totalMs={11500} start={withClip({ kind: 'caption', start_ms: 0, duration_ms: 3000, payload: { text: 'Hi', text_color: '#ff0000' } })} onPatch={onPatch} />);
    const colour = screen.getByLabelText('Text color #ff0000');
    expect(colour.tagName).toBe('BUTTON');
    const picker = document.querySelector('input[type=color]') as HTMLInputElement;
    expect(picker.tabIndex).toBe(-1);
    const opened = vi.fn();
    picker.addEventListener('click', opened);
    await user.click(colour);
    expect(opened).toHaveBeenCalledTimes(1);
    fireEvent.change(picker, { target: { value: '#00ff00' } });
    expect(onPatch).toHaveBeenLastCalledWith({ payload: { text: 'Hi', text_color: '#00ff00' } });
    expect(screen.getByLabelText('Text color #00ff00')).toBeTruthy();
  });

  it('start and duration commit on Enter, bounded by the film', async () => {
    const user = userEvent.setup();
    const onPatch = vi.fn();
    render(<Harness totalMs={11500} start={withClip({ kind: 'caption', start_ms: 0, duration_ms: 3000, payload: { text: 'Hi', font_size: 64 } })} onPatch={onPatch} />);
    expect((screen.getByLabelText('Size') as HTMLSelectElement).value).toBe('large');
    const duration = screen.getByLabelText('Duration (ms)') as HTMLInputElement;
    await user.clear(duration);
    await user.type(duration, '3000');
    expect(duration.value).toBe('3000');
    await user.type(duration, '{Backspace}{Backspace}{Backspace}{Backspace}150{Enter}');
    const start = screen.getByLabelText('Start (ms)') as HTMLInputElement;
    expect(start.max).toBe('11400');
    await user.clear(start);
    await user.type(start, '999999{Enter}');
    await user.clear(duration);
    await user.type(duration, '99999{Enter}');
    expect(onPatch.mock.calls.map((c) => c[0])).toEqual([{ duration_ms: 200 }, { start_ms: 11400 }, { duration_ms: 200 }]);
    await user.clear(start);
    await user.type(start, '4500{Enter}');
    await user.clear(duration);
    await user.type(duration, '99999{Enter}');
    expect(onPatch).toHaveBeenLastCalledWith({ duration_ms: 7000 });
    expect(screen.queryByTestId('fx-outside')).toBeNull();
  });

  it.each([
    ['after the film', 12000, 'outside the film', 'starts after the film ends (00:00:11.15)'],
    ['over its end', 10000, 'ends after the film', 'runs past the film'],
  ])('a text clip %s says so in its row and its editor', (_, startMs, row, note) => {
    render(<Harness totalMs={11500} start={withClip({ kind: 'title', start_ms: startMs, duration_ms: 4000, payload: { text: 'T' } })} />);
    expect(screen.getByRole('button', { name: new RegExp(row) })).toBeTruthy();
    expect(screen.getByTestId('fx-outside').textContent).toContain(note);
  });

  it('typing into a clip without payload gives it a payload; the default font is highlighted', async () => {
    const user = userEvent.setup();
    const onPatch = vi.fn();
    render(<Harness start={withClip({ kind: 'caption', start_ms: 0, duration_ms: 3000, payload: null })} onPatch={onPatch} />);
    expect(screen.getByText('(empty)')).toBeTruthy();
    expect((await screen.findByTitle('Playfair Display')).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Forever')).toBeTruthy();
    await user.type(screen.getByLabelText('Text'), 'A');
    expect(onPatch).toHaveBeenLastCalledWith({ payload: { text: 'A' } });
    await user.click(screen.getByTitle('Great Vibes'));
    expect(onPatch).toHaveBeenLastCalledWith({ payload: { text: 'A', font_slug: 'great-vibes' } });
  });

  it('a catalog that fails shows the error with a retry', async () => {
    const user = userEvent.setup();
    core.on('fonts_catalog', () => {
      throw 'channel closed';
    });
    render(<Harness start={withClip({ kind: 'title', start_ms: 0, duration_ms: 4000, payload: { text: 'T' } })} />);
    expect((await screen.findByRole('alert')).textContent).toContain('channel closed');
    core.on('fonts_catalog', () => CATALOG);
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByTitle('Great Vibes')).toBeTruthy();
  });

  it('Ctrl+Z and Ctrl+Shift+Z in the text and subtitle fields undo and redo their typing a word at a time, each its own', async () => {
    const user = userEvent.setup();
    render(<Harness start={withClip({ kind: 'title', start_ms: 0, duration_ms: 4000, payload: { text: 'Ana', subtitle: '' } })} />);
    const text = screen.getByLabelText('Text') as HTMLTextAreaElement;
    const sub = screen.getByLabelText('Subtitle (optional)') as HTMLInputElement;
    await user.click(text);
    await user.type(text, ' & Ben');
    await user.keyboard('{Control>}z{/Control}');
    expect(text.value).toBe('Ana & ');
    await user.keyboard('{Control>}z{/Control}');
    expect(text.value).toBe('Ana ');
    await user.keyboard('{Control>}{Shift>}z{/Shift}{/Control}');
    expect(text.value).toBe('Ana & ');
    await user.click(sub);
    await user.type(sub, 'Wed day');
    await user.keyboard('{Control>}z{/Control}');
    expect([text.value, sub.value]).toEqual(['Ana & ', 'Wed ']);
    // Undone as far as the field goes: the text it had when it took the focus.
    for (let i = 0; i < 5; i++) await user.keyboard('{Control>}z{/Control}');
    expect(sub.value).toBe('');
    expect(screen.getByRole('button', { name: /Ana &/ })).toBeTruthy();
  });
});
