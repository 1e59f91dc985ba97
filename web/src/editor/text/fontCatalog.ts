// The font catalog as the editor knows it: read afresh from the backend each time the editor
// opens (the core keeps the last answer, so a catalog that changed since the program started
// shows), shared by the text panel's picker and the face new text clips take.

import { useCallback, useEffect, useState } from 'react';
import { fontsApi } from '../../api/client';
import { getHostPort } from '../../host';
import type { HostPort } from '../../host';
import type { FontCatalog } from '../../types';
import { errorText } from '../../ui/messages';
import { DEFAULT_TEXT_FACE } from '../model/vocabulary';

export { DEFAULT_TEXT_FACE };

interface Known {
  catalog: FontCatalog | null;
  /** Whether the catalog came from the backend since the editor opened (the core's copy is no newer). */
  fresh: boolean;
  error: string | null;
  /** The read under way of each kind: the backend may be slow, and the core's copy is not held up by it. */
  reading: { fresh: Promise<FontCatalog> | null; kept: Promise<FontCatalog> | null };
  listeners: Set<() => void>;
}

const byPort = new WeakMap<HostPort, Known>();

function knownOf(port: HostPort): Known {
  let k = byPort.get(port);
  if (!k) byPort.set(port, (k = { catalog: null, fresh: false, error: null, reading: { fresh: null, kept: null }, listeners: new Set() }));
  return k;
}

const tell = (k: Known) => {
  for (const l of [...k.listeners]) l();
};

/**
 * Reads the catalog: `fresh` asks the backend again (a failed refresh falls back to the core's
 * last answer), otherwise the core's answer is enough. One read at a time.
 */
export function readFontCatalog(fresh: boolean): Promise<FontCatalog> {
  const k = knownOf(getHostPort());
  const kind = fresh ? 'fresh' : 'kept';
  const running = k.reading[kind];
  if (running) return running;
  if (fresh) k.fresh = false;
  const read = fresh ? fontsApi.refresh().catch(() => fontsApi.catalog()) : fontsApi.catalog();
  const r = read.then(
    (c) => {
      k.reading[kind] = null;
      // The core's copy landing after the backend's answer is no newer: the answer stays.
      if (fresh || !k.fresh) {
        k.catalog = c;
        k.fresh ||= fresh;
        k.error = null;
        tell(k);
      }
      return c;
    },
    (e: unknown) => {
      k.reading[kind] = null;
      k.error = `Couldn't load the fonts: ${errorText(e)}`;
      tell(k);
      throw e;
    },
  );
  k.reading[kind] = r;
  return r;
}

/** The catalog read last, if any. */
export function knownFontCatalog(): FontCatalog | null {
  return knownOf(getHostPort()).catalog;
}

/**
 * The face a new text clip takes: the default when the catalog offers it, else the catalog's
 * own default, else its first font; the default while no catalog is known.
 */
export function newTextFace(catalog: FontCatalog | null | undefined): string {
  const fonts = catalog?.fonts ?? [];
  if (fonts.length === 0) return DEFAULT_TEXT_FACE;
  const offered = (slug: string | null | undefined) => !!slug && fonts.some((f) => f.slug === slug);
  if (offered(DEFAULT_TEXT_FACE)) return DEFAULT_TEXT_FACE;
  if (offered(catalog?.default_slug)) return catalog!.default_slug!;
  return fonts[0].slug;
}

/** Reads the catalog afresh once when the caller opens (the editor's lifetime). */
export function useFreshFontCatalog(): void {
  useEffect(() => {
    void readFontCatalog(true).catch(() => undefined);
  }, []);
}

/** The catalog for a view, read if none is known yet, with its error and a retry. */
export function useFontCatalog(): { catalog: FontCatalog | null; error: string | null; retry: () => void } {
  const port = getHostPort();
  const [, setVersion] = useState(0);
  useEffect(() => {
    const k = knownOf(port);
    const bump = () => setVersion((v) => v + 1);
    k.listeners.add(bump);
    if (!k.catalog) void readFontCatalog(false).catch(() => undefined);
    return () => void k.listeners.delete(bump);
  }, [port]);
  const retry = useCallback(() => void readFontCatalog(false).catch(() => undefined), []);
  const k = knownOf(port);
  return { catalog: k.catalog, error: k.catalog ? null : k.error, retry };
}
