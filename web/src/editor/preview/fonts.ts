// Text in the face the render will use: the file the render's font search
// finds for a slug, loaded once as a FontFace from the local media server.
// Without one the render leaves the font to fontconfig's default sans, and so
// does the page (WebKit's generic sans-serif is that same fontconfig face).
// One loader for the preview overlay and the font picker's samples.

import { useEffect, useState } from 'react';
import { getHostPort } from '../../host';
import type { HostPort } from '../../host';

export const FALLBACK_FAMILY = 'sans-serif';

interface Loads {
  pending: Map<string, Promise<string>>;
  settled: Map<string, string>;
  /** Slugs the render's font search found no file for: drawn in the default face. */
  missing: Set<string>;
}

// Per shell port, so a test's fresh fake shell starts with nothing loaded.
const byPort = new WeakMap<HostPort, Loads>();

function loadsOf(port: HostPort): Loads {
  let l = byPort.get(port);
  if (!l) byPort.set(port, (l = { pending: new Map(), settled: new Map(), missing: new Set() }));
  return l;
}

/** The slug as the render reads it (blanks around it ignored); null when there is none. */
export function fontSlugKey(slug: string | null | undefined): string | null {
  const s = typeof slug === 'string' ? slug.trim() : '';
  return s === '' ? null : s;
}

async function loadFace(port: HostPort, slug: string): Promise<string> {
  const url = await port.shell<string | null>('font_file_url', { slug });
  if (url === null) loadsOf(port).missing.add(slug);
  if (typeof url !== 'string' || url === '' || /["\\\n]/.test(url) || typeof FontFace === 'undefined') return FALLBACK_FAMILY;
  // The shell answers only plain slugs (letters, digits, "-", "_"), so the name needs no escaping.
  const family = `vorn-font-${slug}`;
  const face = new FontFace(family, `url("${url}")`);
  await face.load();
  document.fonts.add(face);
  return `'${family}', ${FALLBACK_FAMILY}`;
}

/**
 * The CSS font-family for a slug's text: its catalog file's face with the
 * generic sans behind it, or the generic sans alone. Asked of the shell once per
 * slug; every failure (no file, a refused slug, a file the web view cannot
 * read) settles on the generic sans.
 */
export function loadFontFamily(slug: string | null | undefined): Promise<string> {
  const key = fontSlugKey(slug);
  if (!key) return Promise.resolve(FALLBACK_FAMILY);
  const port = getHostPort();
  const loads = loadsOf(port);
  let p = loads.pending.get(key);
  if (!p) {
    p = loadFace(port, key)
      .catch(() => FALLBACK_FAMILY)
      .then((family) => {
        loads.settled.set(key, family);
        return family;
      });
    loads.pending.set(key, p);
  }
  return p;
}

/** The family already known for a slug, without waiting; the generic sans until then. */
export function knownFontFamily(slug: string | null | undefined): string {
  const key = fontSlugKey(slug);
  if (!key) return FALLBACK_FAMILY;
  return loadsOf(getHostPort()).settled.get(key) ?? FALLBACK_FAMILY;
}

/** Whether the render has no file for the slug and so draws it in ffmpeg's default face. */
export function knownFontMissing(slug: string | null | undefined): boolean {
  const key = fontSlugKey(slug);
  return key !== null && loadsOf(getHostPort()).missing.has(key);
}

export interface FontFaceState {
  /** The CSS font-family to draw with (see `loadFontFamily`). */
  family: string;
  /** Settled, and the render has no file for the slug: it draws ffmpeg's default face. */
  missing: boolean;
}

function knownFace(key: string | null): FontFaceState {
  return { family: knownFontFamily(key), missing: knownFontMissing(key) };
}

export function useFontFace(slug: string | null | undefined): FontFaceState {
  const key = fontSlugKey(slug);
  // A face loaded before is used from the first frame (a clip becoming active draws no sans frame).
  const [state, setState] = useState(() => ({ key, ...knownFace(key) }));
  useEffect(() => {
    let live = true;
    void loadFontFamily(key).then((family) => {
      const missing = knownFontMissing(key);
      if (live) setState((s) => (s.key === key && s.family === family && s.missing === missing ? s : { key, family, missing }));
    });
    return () => {
      live = false;
    };
  }, [key]);
  return state.key === key ? { family: state.family, missing: state.missing } : knownFace(key);
}

export function useFontFamily(slug: string | null | undefined): string {
  return useFontFace(slug).family;
}
