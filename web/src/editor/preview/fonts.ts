// Preview text in the face the render will use: the file the render's font
// search finds for a slug, loaded as a FontFace from the local media server.
// Without one the render leaves the font to fontconfig's default sans, and so
// does the preview.

import { useEffect, useState } from 'react';
import { shell } from '../../host';

export const FALLBACK_FAMILY = 'sans-serif';
const loaded = new Map<string, Promise<string>>();

function loadSlug(slug: string): Promise<string> {
  let p = loaded.get(slug);
  if (!p) {
    p = shell<string | null>('font_file_url', { slug })
      .then(async (url) => {
        if (!url || typeof FontFace === 'undefined') return FALLBACK_FAMILY;
        const family = `vorn-font-${slug.replace(/[^a-zA-Z0-9_-]/g, '_')}`;
        const face = new FontFace(family, `url(${JSON.stringify(url)})`);
        await face.load();
        document.fonts.add(face);
        return `'${family}', ${FALLBACK_FAMILY}`;
      })
      .catch(() => FALLBACK_FAMILY);
    loaded.set(slug, p);
  }
  return p;
}

export function useFontFamily(slug: string | null | undefined): string {
  const [family, setFamily] = useState(FALLBACK_FAMILY);
  useEffect(() => {
    if (!slug) return setFamily(FALLBACK_FAMILY);
    let live = true;
    void loadSlug(slug).then((f) => live && setFamily(f));
    return () => {
      live = false;
    };
  }, [slug]);
  return family;
}
