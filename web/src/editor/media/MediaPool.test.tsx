import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from '../../host';
import { deferred } from '../../test/fakeHost';
import type { MediaPoolItem } from '../../types';
import { item } from '../test/fixtures';
import { FakeCore, installFakeCore } from '../test/fakeCore';
import type { Run } from '../actions';
import { MediaPool, forgetThumbnails } from './MediaPool';
import { POOL_PAD, contentHeight, poolLayout } from './poolGrid';

// Resize observers that report what a test says the grid's size is.
const observers = new Set<{ cb: ResizeObserverCallback; el: Element }>();
class TestResizeObserver {
  private entry: { cb: ResizeObserverCallback; el: Element } | null = null;
  constructor(private cb: ResizeObserverCallback) {}
  observe(el: Element) {
    this.entry = { cb: this.cb, el };
    observers.add(this.entry);
  }
  unobserve() {}
  disconnect() {
    if (this.entry) observers.delete(this.entry);
  }
}
/** The grid's client box becomes `w` × `h` (padding included). */
function resizeGrid(w: number, h: number) {
  act(() => {
    for (const o of observers) {
      const contentRect = { width: w - 2 * POOL_PAD, height: h - 2 * POOL_PAD } as DOMRectReadOnly;
      o.cb([{ target: o.el, contentRect } as unknown as ResizeObserverEntry], {} as ResizeObserver);
    }
  });
}

let core: FakeCore;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  vi.stubGlobal('ResizeObserver', TestResizeObserver);
  core = installFakeCore();
  forgetThumbnails();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setHostPort(null);
});

const many = (n: number, kind = 'photo') => Array.from({ length: n }, (_, i) => item(`m${i}`, kind, 2000));

function pool(items: MediaPoolItem[], over: Partial<Parameters<typeof MediaPool>[0]> = {}) {
  const props = { items, projectPath: '/proj/p.vorn', busy: false, status: null, dropActive: false, onImport: vi.fn(), run: vi.fn<Run>(() => true), onStartDrag: vi.fn(), ...over };
  const utils = render(<MediaPool {...props} />);
  return { ...utils, props, rerender: (next: MediaPoolItem[]) => utils.rerender(<MediaPool {...props} items={next} />) };
}
const grid = () => screen.getByTestId('media-grid');
const tiles = () => screen.queryAllByTestId('media-tile');
const ids = () => tiles().map((t) => t.dataset.mediaId);
function scrollTo(top: number) {
  act(() => {
    grid().scrollTop = top;
    fireEvent.scroll(grid());
  });
  act(() => vi.advanceTimersToNextFrame());
}
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

describe('the media pool grid', () => {
  it('mounts a few dozen of 1,000 tiles in a box as tall as all rows, and the rows in view as it scrolls', async () => {
    pool(many(1000));
    resizeGrid(300, 700);
    const l = poolLayout(300 - 2 * POOL_PAD);
    expect(grid().dataset.count).toBe('1000');
    expect(screen.getByTestId('media-rows').style.height).toBe(`${contentHeight(1000, l)}px`);
    expect(tiles().length).toBeGreaterThan(8);
    expect(tiles().length).toBeLessThan(40);
    expect(ids()[0]).toBe('m0');

    // Half way down: row 250 shows; its tiles sit where the row's offset says.
    const kept = screen.getAllByTestId('media-tile').find((t) => t.dataset.mediaId === 'm10')!;
    scrollTo(POOL_PAD + 6 * l.stride);
    expect(tiles().find((t) => t.dataset.mediaId === 'm10')).toBe(kept); // stayed in view: not re-mounted
    // Scroll events re-render at most once a frame, in that frame.
    const before = ids();
    act(() => {
      for (const row of [100, 200, 250]) {
        grid().scrollTop = POOL_PAD + row * l.stride;
        fireEvent.scroll(grid());
      }
    });
    expect(ids()).toEqual(before);
    act(() => vi.advanceTimersToNextFrame());
    expect(ids()).toContain('m500');
    expect(ids()).toContain('m501');
    expect(ids()).not.toContain('m0');
    const t500 = tiles().find((t) => t.dataset.mediaId === 'm500')!;
    expect(t500.style.top).toBe(`${250 * l.stride}px`);
    expect(t500.style.left).toBe('0px');
    expect(tiles().find((t) => t.dataset.mediaId === 'm501')!.style.left).toBe(`${l.colW + 8}px`);
    expect(tiles().length).toBeLessThan(40);
    // The last row holds the last item.
    scrollTo(POOL_PAD + contentHeight(1000, l) + POOL_PAD - 700);
    expect(ids().at(-1)).toBe('m999');
    await flush();
  });

  it('re-lays out on a resize: a wider grid has taller tiles, so fewer are mounted', () => {
    pool(many(1000));
    resizeGrid(300, 700);
    const narrow = tiles().length;
    const h = parseFloat(tiles()[0].style.height);
    resizeGrid(600, 700);
    expect(parseFloat(tiles()[0].style.height)).toBeGreaterThan(h);
    expect(tiles().length).toBeLessThan(narrow);
    resizeGrid(600, 1400);
    expect(tiles().length).toBeGreaterThan(narrow / 2);
  });

  it('0, 1 and an odd count of items; an import appends at the end; the empty cell', () => {
    const { rerender } = pool([]);
    resizeGrid(300, 700);
    expect(grid().dataset.count).toBe('0');
    expect(grid().textContent).toContain('No media yet');
    rerender(many(1));
    expect(ids()).toEqual(['m0']);
    rerender(many(7));
    expect(ids()).toEqual(['m0', 'm1', 'm2', 'm3', 'm4', 'm5', 'm6']);
    expect(grid().dataset.count).toBe('7');
    expect(grid().textContent).not.toContain('No media yet');
  });

  it('a mounted tile far down still starts the drag and adds on a double-click', () => {
    const { props } = pool(many(1000));
    resizeGrid(300, 700);
    scrollTo(POOL_PAD + 400 * poolLayout(276).stride);
    const tile = tiles().find((t) => t.dataset.mediaId === 'm801')!;
    fireEvent.mouseDown(tile, { button: 0, clientX: 10, clientY: 10 });
    expect(props.onStartDrag).toHaveBeenCalledWith(expect.objectContaining({ id: 'm801' }), expect.anything());
    fireEvent.doubleClick(tile);
    expect(props.run).toHaveBeenCalledWith('useMedia', { mediaId: 'm801' });
    expect(tile.title).toContain('/m801.jpg');
  });

  it('asks for a thumbnail once: a tile scrolled back into view shows it at once; an answer after the tile left is kept', async () => {
    const asked: string[] = [];
    const held = new Map<string, ReturnType<typeof deferred<string>>>();
    core.on('media_generate_thumbnail', (a) => {
      const id = String((a as { mediaId?: string; media_id?: string }).mediaId ?? (a as { media_id?: string }).media_id);
      asked.push(id);
      if (id === 'm1') {
        const d = deferred<string>();
        held.set(id, d);
        return d.promise;
      }
      return `/thumbs/${id}.jpg`;
    });
    pool(many(1000, 'video'));
    resizeGrid(300, 700);
    await flush();
    const img = (id: string) => tiles().find((t) => t.dataset.mediaId === id)?.querySelector('img')?.getAttribute('src');
    expect(img('m0')).toContain(encodeURIComponent('/thumbs/m0.jpg'));
    expect(img('m1')).toBeUndefined();
    const first = asked.length;
    expect(new Set(asked).size).toBe(first);

    scrollTo(POOL_PAD + 300 * poolLayout(276).stride);
    expect(ids()).not.toContain('m1');
    // The held answer lands while its tile is gone.
    held.get('m1')!.resolve('/thumbs/m1.jpg');
    await flush();

    scrollTo(0);
    // No wait for any answer: the pictures are there in the render that mounts the tiles.
    expect(img('m0')).toContain(encodeURIComponent('/thumbs/m0.jpg'));
    expect(img('m1')).toContain(encodeURIComponent('/thumbs/m1.jpg'));
    await flush();
    expect(asked.filter((id) => id === 'm0' || id === 'm1')).toEqual(['m0', 'm1']);
  });
});

describe("photo tiles' pictures", () => {
  it('come from the core four at a time, the tiles in view first, the kind word until each is there', async () => {
    const asked: string[] = [];
    const held = new Map<string, ReturnType<typeof deferred<string>>>();
    core.on('media_generate_thumbnail', (a) => {
      const id = String((a as { mediaId: string }).mediaId);
      asked.push(id);
      const d = deferred<string>();
      held.set(id, d);
      return d.promise;
    });
    pool(many(1000, 'photo'));
    resizeGrid(300, 700);
    await flush();
    const l = poolLayout(300 - 2 * POOL_PAD);
    const inView = (id: string, top: number) => {
      const row = Math.floor(Number(id.slice(1)) / 2);
      const y = POOL_PAD + row * l.stride;
      return y < top + 700 && y + l.tileH > top;
    };
    expect(asked).toEqual(['m0', 'm1', 'm2', 'm3']);
    const tile = (id: string) => tiles().find((t) => t.dataset.mediaId === id)!;
    expect(tile('m0').querySelector('img')).toBeNull();
    expect(tile('m0').textContent).toContain('photo');
    await act(async () => held.get('m0')!.resolve('/p.thumbs/m0.jpg'));
    await flush();
    expect(tile('m0').querySelector('img')!.getAttribute('src')).toContain(encodeURIComponent('/p.thumbs/m0.jpg'));
    expect(asked).toHaveLength(5);

    // Far down while three still run: the tiles in view there are asked next, the ones left
    // behind never are.
    const top = POOL_PAD + 300 * l.stride;
    scrollTo(top);
    for (const id of ['m1', 'm2', 'm3']) await act(async () => held.get(id)!.resolve(`/p.thumbs/${id}.jpg`));
    await flush();
    const next = asked.slice(5);
    expect(next.length).toBeGreaterThanOrEqual(3);
    expect(next.slice(-3).every((id) => inView(id, top))).toBe(true);
    expect(asked.filter((id) => Number(id.slice(1)) > 20 && Number(id.slice(1)) < 580)).toEqual([]);
    // Every tile in view gets its picture, four at a time.
    for (let round = 0; round < 10; round++) {
      const open = asked.filter((id) => inView(id, top) && held.get(id));
      for (const id of open) {
        held.get(id)!.resolve(`/p.thumbs/${id}.jpg`);
        held.delete(id);
      }
      await flush();
    }
    const shown = tiles().filter((t) => inView(t.dataset.mediaId!, top));
    expect(shown.length).toBeGreaterThan(6);
    for (const t of shown) expect(t.querySelector('img')?.getAttribute('src')).toContain('p.thumbs');
  });
});

describe('a tile caption', () => {
  it("names the user's file and shows the size as displayed, apart from the length", () => {
    pool([
      item('h', 'photo', 0, { path: '/p/w.media/photo_phone-12345678.jpg', source_name: 'photo_phone.heic', width: 4000, height: 3000, probe: { rotation: -90 } }),
      item('c', 'video', 24000, { width: 1920, height: 1080, probe: { rotation: 90 } }),
      item('pal', 'video', 2000, { width: 720, height: 576, probe: { sample_aspect_ratio: '64:45' } }),
    ]);
    resizeGrid(600, 400);
    const caption = (id: string) => {
      const t = tiles().find((x) => x.dataset.mediaId === id)!;
      return [t.querySelector('div[style*="ellipsis"]')?.textContent, t.querySelector('[data-testid=tile-size]')?.textContent];
    };
    expect(caption('h')).toEqual(['photo_phone.heic', '3000×4000']);
    expect(caption('c')[1]).toBe('1080×1920');
    expect(caption('pal')[1]).toBe('1024×576');
    // The two values never run together: a gap between them, and the size gives way first.
    const row = tiles()[0].querySelector('[data-testid=tile-size]')!.parentElement!;
    expect(row.style.gap).toBe('6px');
    expect((row.querySelector('[data-testid=tile-duration]') as HTMLElement).style.flexShrink).toBe('0');
  });
});
