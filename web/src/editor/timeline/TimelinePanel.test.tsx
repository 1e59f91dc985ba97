import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { FxClip, Project } from '../../types';
import { clip, item, project } from '../test/fixtures';
import { createPlayheadStore } from '../transport/clock';
import { TimelinePanel } from './TimelinePanel';
import type { TimelinePanelProps } from './TimelinePanel';
import type { ActionName, Run } from '../actions';

const pool = [item('ph', 'photo', 2500), item('v1', 'video', 3000), item('au', 'audio', 60000)];

function long(n: number): Project {
  return project(
    { media_pool: pool },
    {
      video_track: Array.from({ length: n }, (_, i) => (i % 3 === 1 ? clip('v1', 0, 2000) : clip('ph', 0, 2500))),
      fx_track: Array.from({ length: Math.floor(n / 5) }, (_, i): FxClip => ({ kind: 'caption', start_ms: i * 11000, duration_ms: 3000, payload: { text: `t${i}` } })),
      music_track: [{ media_id: 'au', start_ms: 0 }],
    },
  );
}

function mount(p: Project, over: Partial<TimelinePanelProps> = {}) {
  const props: TimelinePanelProps = {
    project: p,
    selectedIdx: null,
    pxPerSec: 40,
    playhead: createPlayheadStore(0),
    markInMs: null,
    markOutMs: null,
    dropHoverKind: null,
    selectedFxIdx: null,
    run: vi.fn<Run>(() => true),
    ...over,
  };
  return { ...render(<TimelinePanel {...props} />), props };
}

/** The arguments of each `run` of one action, in order. */
const calls = (props: TimelinePanelProps, name: ActionName) => vi.mocked(props.run).mock.calls.filter((c) => c[0] === name).map((c) => c[1] as Record<string, unknown>);

const scrollTo = (x: number) => {
  const vp = screen.getByTestId('timeline-viewport');
  act(() => {
    vp.scrollLeft = x;
    fireEvent.scroll(vp);
  });
};
const idxs = () => screen.getAllByTestId('clip-block').map((b) => Number(b.dataset.idx));
const width = (el: HTMLElement) => parseFloat(el.style.width || '0');
const paints = (el: HTMLElement) => !!(el.style.background || el.style.backgroundColor || el.style.backgroundImage || el.style.borderTop || el.style.borderBottom || el.style.boxShadow || el.style.border);

describe('timeline drawing on a long project', () => {
  // 1,000 clips at 40 px/s make a timeline about 93,000 px wide; jsdom's viewport counts as 1,200.
  it.each([0, 40_000, 90_000])('nothing wider than the mounted window paints, scrolled to %i px', (x) => {
    mount(long(1000));
    scrollTo(x);
    const content = screen.getByTestId('timeline-content');
    const wide = [...content.querySelectorAll<HTMLElement>('*')].filter((el) => width(el) > 6000);
    expect(wide.filter(paints)).toEqual([]);
    // What is mounted covers the viewport.
    const blocks = screen.getAllByTestId('clip-block');
    const lefts = blocks.map((b) => parseFloat(b.style.left));
    expect(Math.min(...lefts)).toBeLessThanOrEqual(Math.max(0, x));
    expect(Math.max(...lefts)).toBeGreaterThanOrEqual(Math.min(x + 1200, 92_000));
    // The music block keeps its label wherever the view is, and pieces cover the view.
    const music = screen.getByTestId('music-block');
    expect(music.textContent).toBe('♫ au.m4a');
    const pieces = [...music.querySelectorAll<HTMLElement>('div')].map((d) => [6 + parseFloat(d.style.left), 6 + parseFloat(d.style.left) + width(d)]);
    expect(Math.min(...pieces.map((p) => p[0]))).toBeLessThanOrEqual(Math.max(6, x));
    expect(Math.max(...pieces.map((p) => p[1]))).toBeGreaterThanOrEqual(Math.min(x + 1200, 92_000));
  });

  it('scrolling re-uses the elements of items that left the window: nothing is removed, the new clips are drawn', () => {
    mount(long(1000));
    const before = idxs();
    // Text nodes count too: a ruler label re-used for a minor tick must not lose its text node.
    const removed: Node[] = [];
    const watch = new MutationObserver((records) => records.forEach((r) => r.removedNodes.forEach((n) => removed.push(n))));
    watch.observe(screen.getByTestId('timeline-content'), { childList: true, subtree: true });
    for (let x = 600; x <= 6000; x += 600) scrollTo(x);
    watch.takeRecords().forEach((r) => r.removedNodes.forEach((n) => removed.push(n)));
    watch.disconnect();
    const what = (n: Node) => (n.nodeType === 1 ? ((n as HTMLElement).dataset.testid ?? (n as HTMLElement).outerHTML.slice(0, 60)) : `text "${n.textContent}" in ${n.parentElement?.outerHTML.slice(0, 60) ?? '?'}`);
    expect(removed.map(what)).toEqual([]);
    const after = idxs();
    expect(Math.min(...after)).toBeGreaterThan(Math.min(...before));
    // Each mounted block shows its own clip: position and number follow the index.
    for (const b of screen.getAllByTestId('clip-block')) {
      const i = Number(b.dataset.idx);
      expect(b.textContent).toContain(`#${i + 1}`);
    }
    expect(new Set(after).size).toBe(after.length);
  });
});

describe('gestures drawn locally', () => {
  // The web view clicks the common ancestor of a press and its release: the row, after a drag off a clip.
  it.each([
    ['a reorder dragged off its clip', 'clip', 60, 0],
    ['a trim released off its handle', 'trim', 30, 0],
    ['a text slide released away from its block', 'fx', 50, 0],
    ['a press and release that did not travel', 'clip', 2, 1],
  ])('%s: the release clicks the row only when nothing travelled', (_, what, dx, rowClicks) => {
    const p = project({ media_pool: pool }, { video_track: [clip('v1', 0, 2000), clip('v1', 0, 2000)], fx_track: [{ kind: 'caption', start_ms: 0, duration_ms: 3000 }] });
    const { props } = mount(p);
    const block = screen.getAllByTestId('clip-block').find((b) => b.dataset.idx === '0')!;
    const target = what === 'clip' ? block.firstElementChild! : what === 'trim' ? within(block).getByTestId('trim-right') : screen.getByTestId('fx-block').firstElementChild!;
    const row = screen.getByTestId(what === 'fx' ? 'row-text' : 'row-video');
    fireEvent.mouseDown(target, { button: 0, clientX: 20 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 20 + dx });
    fireEvent.mouseUp(row, { clientX: 20 + dx });
    fireEvent.click(row, { clientX: 20 + dx });
    expect(calls(props, 'seek').length).toBe(rowClicks);
  });

  it('a trim is drawn while dragging, reaches the editor as a draft once a frame, and is committed once, at the release', async () => {
    const p = project({ media_pool: pool }, { video_track: [clip('v1', 0, 2000), clip('v1', 0, 2000), clip('ph', 0, 2500)] });
    const onDraft = vi.fn();
    const { props } = mount(p, { onDraft });
    const second = () => screen.getAllByTestId('clip-block').find((b) => b.dataset.idx === '1')!;
    const third = () => screen.getAllByTestId('clip-block').find((b) => b.dataset.idx === '2')!;
    fireEvent.mouseDown(within(screen.getAllByTestId('clip-block').find((b) => b.dataset.idx === '0')!).getByTestId('trim-right'), { button: 0, clientX: 80 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 60 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 40 });
    await act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
    expect(onDraft.mock.calls).toEqual([[{ kind: 'clip', idx: 0, patch: { out_ms: 1000 }, edge: 'out' }]]);
    expect(calls(props, 'updateClip')).toHaveLength(0);
    // 40 px back at 40 px/s: the first clip is 1 s long and everything after it moved 1 s left.
    const first = screen.getAllByTestId('clip-block').find((b) => b.dataset.idx === '0')!;
    expect(width(first)).toBe(40);
    const shiftOf = (el: HTMLElement) => parseFloat(el.style.left) + Number(/translateX\((-?[\d.]+)px\)/.exec((el.parentElement as HTMLElement).style.transform)?.[1] ?? 0);
    expect(shiftOf(second())).toBe(40);
    expect(shiftOf(third())).toBe(120);
    act(() => void fireEvent.mouseUp(window));
    expect(onDraft).toHaveBeenLastCalledWith(null);
    expect(calls(props, 'updateClip')).toHaveLength(1);
    expect(calls(props, 'updateClip')[0]).toMatchObject({ idx: 0, patch: { out_ms: 1000 } });
    expect(typeof calls(props, 'updateClip')[0].gesture).toBe('string');
  });

  it.each([
    ['a press and release without a move', [] as number[], 0],
    ['a text slide under the 4 px threshold', [3], 0],
    ['a text slide', [3, 44], 1],
  ])('%s on a text clip: commits as it should', (_, moves, commits) => {
    const p = project({ media_pool: pool }, { video_track: [clip('v1', 0, 2000)], fx_track: [{ kind: 'caption', start_ms: 1000, duration_ms: 3000, payload: { text: 'Hi' } }] });
    const { props } = mount(p);
    fireEvent.mouseDown(screen.getByTestId('fx-block').firstElementChild!, { button: 0, clientX: 100 });
    for (const dx of moves) fireEvent.mouseMove(window, { buttons: 1, clientX: 100 + dx });
    expect(calls(props, 'updateFx')).toHaveLength(0);
    fireEvent.mouseUp(window);
    expect(calls(props, 'updateFx')).toHaveLength(commits);
    if (commits) expect(calls(props, 'updateFx')[0]).toMatchObject({ idx: 0, patch: { start_ms: 2100 } });
  });
});

describe('a click on a caption', () => {
  // Where on the block the press lands: its left edge, its middle, its right edge.
  const spots = ['trim-left', 'body', 'trim-right'] as const;
  const press = (where: (typeof spots)[number], dx = 0) => {
    const block = screen.getByTestId('fx-block');
    const target = where === 'body' ? block.firstElementChild! : within(block).getByTestId(where);
    fireEvent.mouseDown(target, { button: 0, clientX: 100 });
    if (dx) fireEvent.mouseMove(window, { buttons: 1, clientX: 100 + dx });
    fireEvent.mouseUp(window, { clientX: 100 + dx });
  };
  // A 1 s caption is narrower than its two handles at every zoom up to 26 px/s, and a 4.5 s one
  // when the whole film is in view: a click anywhere must still pick it.
  const cases = [1000, 3000, 4500].flatMap((ms) => [8, 40, 240].flatMap((px) => spots.map((where) => [ms, px, where] as const)));
  it.each(cases)('of %i ms at %i px/s, on its %s, selects it and keeps it selected', (ms, px, where) => {
    const p = project({ media_pool: pool }, { video_track: [clip('v1', 0, 20_000)], fx_track: [{ kind: 'caption', start_ms: 1000, duration_ms: ms }] });
    const { props, rerender } = mount(p, { pxPerSec: px, selectedIdx: 0 });
    press(where);
    expect(calls(props, 'selectFx')).toEqual([{ idx: 0, showText: true }]);
    rerender(<TimelinePanel {...props} selectedIdx={null} selectedFxIdx={0} />);
    press(where);
    expect(calls(props, 'selectFx')).toEqual([{ idx: 0, showText: true }, { idx: 0, showText: true }]);
    expect(calls(props, 'updateFx')).toEqual([]);
  });

  it.each([
    ['trim-left', { start_ms: 1500, duration_ms: 2500 }],
    ['trim-right', { duration_ms: 3500 }],
    ['body', { start_ms: 1500 }],
  ] as const)('a drag on its %s still moves it and selects nothing', (where, patch) => {
    const p = project({ media_pool: pool }, { video_track: [clip('v1', 0, 20_000)], fx_track: [{ kind: 'caption', start_ms: 1000, duration_ms: 3000 }] });
    const { props } = mount(p);
    press(where, 20);
    expect(calls(props, 'updateFx').map((c) => c.patch)).toEqual([patch]);
    expect(calls(props, 'selectFx')).toEqual([]);
  });
});

describe('the timeline is the film', () => {
  // A 3 s clip, a photo crossfaded in, a clip whose media is gone, a clip with no transition, a text past the end.
  const film = project(
    { media_pool: pool },
    {
      video_track: [clip('v1', 0, 3000), clip('ph', 0, 2500, { transition_in: 'crossfade' }), clip('gone', 0, 4000, { transition_in: 'crossfade' }), clip('v1', 0, 3000, { transition_in: null })],
      fx_track: [
        { kind: 'caption', start_ms: 1000, duration_ms: 2000, payload: { text: 'in' } },
        { kind: 'caption', start_ms: 7000, duration_ms: 2000, payload: { text: 'over' } },
        { kind: 'title', start_ms: 9000, duration_ms: 2000, payload: { text: 'after' } },
      ],
    },
  );

  it('draws a join as the overlap it is, with its badge on it, and a clip the render leaves out as not in the film', () => {
    mount(film);
    const blocks = screen.getAllByTestId('clip-block').sort((a, b) => Number(a.dataset.idx) - Number(b.dataset.idx));
    // 0–3000, the photo from 2400 (a 600 ms overlap), the missing clip at the film's 4900, the last clip cut hard at 4900.
    expect(blocks.map((b) => parseFloat(b.style.left))).toEqual([0, 96, 196, 196]);
    expect(blocks.map((b) => b.title.split('\n')[0])).toEqual([
      'Clip #1 · 3.00s on timeline',
      'Clip #2 · 2.50s on timeline',
      'Clip #3 · not in the film: its media is missing from the project, so the render leaves it out',
      'Clip #4 · 3.00s on timeline',
    ]);
    const marks = screen.getAllByTestId('join-mark').map((m) => [m.dataset.idx, m.dataset.join, parseFloat(m.style.left), parseFloat(m.style.width)]);
    expect(marks.sort()).toEqual([['1', 'crossfade', 96, 24], ['3', 'hard_cut', 196, 0]]);
    // The badge shows the transition the render makes: none given is a hard cut.
    expect(screen.getAllByTestId('transition-badge').map((b) => b.textContent).sort()).toEqual(['|', '⊕']);
    // The photo lies a lane lower, over the first clip's end: that end's handle keeps to the strip above it.
    expect(blocks.map((b) => b.style.top)).toEqual(['6px', '20px', '48px', '6px']);
    expect(within(blocks[0]).getByTestId('trim-right').style.height).toBe('14px');
    expect(within(blocks[1]).getByTestId('trim-left').style.height).toBe('');
    // The ruler and playhead run to the film's end: 7.9 s, not the 12 s the clips add up to.
    expect(width(screen.getByTestId('timeline-content'))).toBe(1200);
  });

  it('draws text past the film\'s end as outside it', () => {
    mount(film);
    const fx = screen.getAllByTestId('fx-block').sort((a, b) => Number(a.dataset.idx) - Number(b.dataset.idx));
    expect(fx.map((b) => b.dataset.placement)).toEqual(['inside', 'past-end', 'outside']);
    const part = within(fx[1]).getByTestId('fx-outside-part');
    expect(parseFloat(part.style.width)).toBeCloseTo(((9000 - 7900) / 1000) * 40);
  });

  it('highlights the transition the render makes in the menu', () => {
    mount(film);
    const badges = screen.getAllByTestId('transition-badge');
    fireEvent.click(badges.find((b) => b.textContent === '|')!);
    const menu = screen.getByRole('menu');
    expect(within(menu).getAllByRole('menuitem').filter((i) => i.style.fontWeight === '600').map((i) => i.textContent)).toEqual(['|Hard cut']);
  });
});

describe('text clips that overlap in time', () => {
  // The demo's title (0–4 s) and the caption over it (1–4 s), and a caption after both.
  const overlapping = project(
    { media_pool: pool },
    {
      video_track: [clip('v1', 0, 3000)],
      fx_track: [
        { kind: 'title', start_ms: 0, duration_ms: 4000, payload: { text: 'Demo' } },
        { kind: 'caption', start_ms: 1000, duration_ms: 3000, payload: { text: 'Mafest caption' } },
        { kind: 'caption', start_ms: 5000, duration_ms: 2000, payload: { text: 'later' } },
      ],
    },
  );

  it('lie in lanes of their own; the row and its label grow with the lanes', () => {
    mount(overlapping);
    const fx = screen.getAllByTestId('fx-block').sort((a, b) => Number(a.dataset.idx) - Number(b.dataset.idx));
    expect(fx.map((b) => [b.style.top, b.style.height])).toEqual([['4px', '22px'], ['30px', '22px'], ['4px', '22px']]);
    expect(screen.getByTestId('row-text').style.height).toBe('56px');
    const textLabel = screen.getAllByTestId('track-label').find((l) => l.textContent === 'Text')!;
    expect(textLabel.style.height).toBe('56px');
  });

  it('six overlapping clips take six lanes, and the panel grows past its usual height to keep them clear of the zoom control', () => {
    const six = project({ media_pool: pool }, { video_track: [clip('v1', 0, 3000)], fx_track: Array.from({ length: 6 }, (_, i): FxClip => ({ kind: 'caption', start_ms: i * 100, duration_ms: 3000 })) });
    mount(six);
    expect(new Set(screen.getAllByTestId('fx-block').map((b) => b.style.top)).size).toBe(6);
    expect(screen.getByTestId('timeline').style.height).toBe('402px');
    cleanup();
    mount(overlapping);
    expect(screen.getByTestId('timeline').style.height).toBe('340px');
  });

  it('a slide that makes two clips overlap keeps every lane until it is let go, then lays them out again', () => {
    const apart = project({ media_pool: pool }, { video_track: [clip('v1', 0, 3000)], fx_track: [overlapping.timeline.fx_track[0], overlapping.timeline.fx_track[2]] });
    const { props, rerender } = mount(apart);
    const later = () => screen.getAllByTestId('fx-block').find((b) => b.dataset.idx === '1')!;
    expect(screen.getByTestId('row-text').style.height).toBe('36px');
    fireEvent.mouseDown(later().firstElementChild!, { button: 0, clientX: 300 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 220 });  // 2 s earlier: over the title
    expect(later().style.top).toBe('4px');
    fireEvent.mouseUp(window);
    expect(calls(props, 'updateFx')).toHaveLength(1);
    const moved = calls(props, 'updateFx')[0].patch as Partial<FxClip>;
    expect(moved).toEqual({ start_ms: 3000 });
    const next = { ...apart, timeline: { ...apart.timeline, fx_track: [apart.timeline.fx_track[0], { ...apart.timeline.fx_track[1], ...moved }] } };
    rerender(<TimelinePanel {...props} project={next} />);
    expect(later().style.top).toBe('30px');
    expect(screen.getByTestId('row-text').style.height).toBe('56px');
  });
});
