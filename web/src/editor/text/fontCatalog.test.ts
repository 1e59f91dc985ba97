import { describe, expect, it } from 'vitest';
import type { FontCatalog } from '../../types';
import { newTextFace } from './fontCatalog';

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
