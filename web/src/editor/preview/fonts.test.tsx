import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from '../../host';
import { FakeHost } from '../../test/fakeHost';
import type { FontCatalog, FxClip } from '../../types';
import { FontPicker } from '../text/FontPicker';
import { createPlayheadStore } from '../transport/clock';
import { project } from '../test/fixtures';
import { FALLBACK_FAMILY, loadFontFamily, useFontFamily } from './fonts';
import { TextOverlayLayer } from './TextOverlayLayer';

// jsdom has no FontFace: a stand-in that records what was made and loaded.
class FakeFontFace {
  static made: FakeFontFace[] = [];
  static failLoads = false;
  constructor(readonly family: string, readonly source: string) {
    FakeFontFace.made.push(this);
  }
  load(): Promise<FakeFontFace> {
    return FakeFontFace.failLoads ? Promise.reject(new Error('bad font data')) : Promise.resolve(this);
  }
}

const added: unknown[] = [];
let host: FakeHost;
const URL_OF = (slug: string) => `http://127.0.0.1:4100/tok/fonts/${slug}.ttf`;

beforeEach(() => {
  FakeFontFace.made = [];
  FakeFontFace.failLoads = false;
  added.length = 0;
  vi.stubGlobal('FontFace', FakeFontFace);
  Object.defineProperty(document, 'fonts', { configurable: true, value: { add: (f: unknown) => added.push(f) } });
  host = new FakeHost();
  host.on('font_file_url', (args) => {
    const slug = (args as { slug: string }).slug;
    if (slug === 'missing') return null;
    if (slug === 'a.b') throw 'font_file_url needs a plain font slug (letters, digits, "-" and "_"), not "a.b"';
    return URL_OF(slug);
  });
  setHostPort(host);
});

afterEach(() => {
  vi.unstubAllGlobals();
  setHostPort(null);
});

describe('the font loader', () => {
  it.each([
    ['a file the render finds', 'great-vibes', false, "'vorn-font-great-vibes', sans-serif", 1],
    ['no file: the generic sans', 'missing', false, FALLBACK_FAMILY, 0],
    ['a refused slug', 'a.b', false, FALLBACK_FAMILY, 0],
    ['a file the web view cannot read', 'great-vibes', true, FALLBACK_FAMILY, 0],
  ])('%s', async (_what, slug, failLoads, family, faces) => {
    FakeFontFace.failLoads = failLoads;
    expect(await loadFontFamily(slug)).toBe(family);
    expect(await loadFontFamily(slug)).toBe(family);
    expect(host.callsOf('font_file_url').map((c) => c.args)).toEqual([{ slug }]);
    expect(added).toHaveLength(faces);
    if (faces) expect(FakeFontFace.made[0].source).toBe(`url("${URL_OF(slug)}")`);
  });

  it('blank slugs ask nothing; blanks around a slug are dropped as the render drops them', async () => {
    expect(await loadFontFamily(null)).toBe(FALLBACK_FAMILY);
    expect(await loadFontFamily('   ')).toBe(FALLBACK_FAMILY);
    expect(host.callsOf('font_file_url')).toHaveLength(0);
    await loadFontFamily(' inter\t');
    await loadFontFamily('inter');
    expect(host.callsOf('font_file_url').map((c) => c.args)).toEqual([{ slug: 'inter' }]);
  });

  it('a fresh shell starts with nothing loaded', async () => {
    await loadFontFamily('inter');
    const next = new FakeHost().on('font_file_url', () => null);
    setHostPort(next);
    expect(await loadFontFamily('inter')).toBe(FALLBACK_FAMILY);
    expect(next.callsOf('font_file_url')).toHaveLength(1);
  });
});

const CATALOG: FontCatalog = {
  default_slug: 'great-vibes',
  fonts: [
    { slug: 'great-vibes', name: 'Great Vibes', category: 'cursive', sample: 'Forever' },
    { slug: 'missing', name: 'Cinzel', category: 'display', sample: 'Always' },
  ],
};

const caption = (font_slug: string, start_ms = 0): FxClip => ({
  kind: 'caption',
  start_ms,
  duration_ms: 4000,
  payload: { text: 'Ana & Ben', font_slug, position: 'bottom', background: 'strong' },
});

describe('one loader for the picker and the preview', () => {
  it('samples and overlay text share one load per slug and draw what the render draws', async () => {
    const store = createPlayheadStore(500);
    const p = project({}, { fx_track: [caption('great-vibes'), caption('great-vibes'), caption('missing')] });
    render(
      <>
        <FontPicker catalog={CATALOG} value="great-vibes" onChange={() => {}} />
        <TextOverlayLayer project={p} playhead={store} frame={{ W: 1920, H: 1080 }} drawnHeight={540} />
      </>,
    );
    // The style keeps the family, whichever quotes it writes it with.
    const family = (el: HTMLElement) => el.style.fontFamily.replaceAll('"', "'");
    const sample = (text: string) => family(screen.getByText(text));
    await waitFor(() => expect(sample('Forever')).toBe("'vorn-font-great-vibes', sans-serif"));
    // No file for the slug: the render's fallback, never the font by name.
    expect(sample('Always')).toBe(FALLBACK_FAMILY);
    const lines = screen.getAllByText('Ana & Ben').map(family);
    expect(lines).toEqual(["'vorn-font-great-vibes', sans-serif", "'vorn-font-great-vibes', sans-serif", FALLBACK_FAMILY]);
    expect(host.callsOf('font_file_url').map((c) => c.args)).toEqual([{ slug: 'great-vibes' }, { slug: 'missing' }]);
    expect(FakeFontFace.made).toHaveLength(1);
    expect(added).toHaveLength(1);
    // Only the font without a file says so.
    const button = (slug: string) => document.querySelector(`[data-font="${slug}"]`) as HTMLElement;
    expect(button('missing').textContent).toContain('renders in the default face');
    expect(button('great-vibes').textContent).not.toContain('default face');
  });

  it('a file the web view cannot read is not taken for a missing one', async () => {
    FakeFontFace.failLoads = true;
    render(<FontPicker catalog={CATALOG} value="great-vibes" onChange={() => {}} />);
    await waitFor(() => expect(document.querySelector('[data-font="missing"]')?.textContent).toContain('renders in the default face'));
    expect(document.querySelector('[data-font="great-vibes"]')?.textContent).not.toContain('default face');
  });

  it('a face loaded before is used from the first frame a clip shows', async () => {
    await loadFontFamily('great-vibes');
    const first: string[] = [];
    function Probe({ slug }: { slug: string }) {
      const family = useFontFamily(slug);
      first.push(family);
      return null;
    }
    await act(async () => {
      render(<Probe slug="great-vibes" />);
    });
    expect(first[0]).toBe("'vorn-font-great-vibes', sans-serif");
    expect(new Set(first).size).toBe(1);
  });
});
