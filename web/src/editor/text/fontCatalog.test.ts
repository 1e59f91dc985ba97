import { afterEach, describe, expect, it } from 'vitest';
import { setHostPort } from '../../host';
import { deferred } from '../../test/fakeHost';
import type { FontCatalog } from '../../types';
import { installFakeCore } from '../test/fakeCore';
import { knownFontCatalog, newTextFace, readFontCatalog } from './fontCatalog';

const cat = (slugs: string[], default_slug = ''): FontCatalog => ({
  default_slug,
  fonts: slugs.map((slug) => ({ slug, name: slug, category: 'serif' })),
});

describe('the face a new text clip takes', () => {
  it.each<[string, FontCatalog | null, string]>([
    ['the default, offered', cat(['inter', 'playfair-display'], 'inter'), 'playfair-display'],
    ["the catalog's own default when the default is not offered", cat(['inter', 'lora'], 'lora'), 'lora'],
    ["the catalog's first when neither is offered", cat(['inter', 'lora'], 'playfair-display'), 'inter'],
    ["the catalog's first without a default of its own", cat(['great-vibes', 'lora']), 'great-vibes'],
    ['the default while no catalog is known', null, 'playfair-display'],
    ['the default for an empty catalog', cat([]), 'playfair-display'],
  ])('%s', (_, c, want) => expect(newTextFace(c)).toBe(want));
});

afterEach(() => setHostPort(null));

describe('reading the catalog', () => {
  it("a slow backend holds up nothing: the core's copy shows first, the backend's answer replaces it and is not replaced by an older copy", async () => {
    const core = installFakeCore();
    const slow = deferred<FontCatalog>();
    const late = deferred<FontCatalog>();
    core.on('fonts_refresh', () => slow.promise);
    core.on('fonts_catalog', () => cat(['inter']));
    const fresh = readFontCatalog(true);
    await readFontCatalog(false);
    expect(knownFontCatalog()?.fonts.map((f) => f.slug)).toEqual(['inter']);
    core.on('fonts_catalog', () => late.promise);
    const kept = readFontCatalog(false);
    slow.resolve(cat(['lora', 'inter']));
    await fresh;
    late.resolve(cat(['inter']));
    await kept;
    expect(knownFontCatalog()?.fonts.map((f) => f.slug)).toEqual(['lora', 'inter']);
  });
});
