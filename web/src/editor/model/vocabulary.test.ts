import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { defaultFxDuration, defaultFxPayload } from './ops';
import { isTimedTransition } from './filmTime';
import {
  BUILTIN_FONT_SLUGS, DEFAULT_TEXT_FACE, LOOKS, TEXT_ANIMATIONS, TEXT_BACKGROUNDS, TEXT_KINDS, TEXT_POSITIONS, TEXT_SIZES, TRANSITIONS,
} from './vocabulary';
import { TRANSITION_OPTIONS, LOOK_OPTIONS } from '../inspector/ClipInspector';
import { DEFAULT_MUSIC_FADE_IN_MS, DEFAULT_MUSIC_FADE_OUT_MS } from '../music/musicModel';

// The table the core's tests read too: the render's transitions and looks, the built-in fonts.
const root = resolve(__dirname, '../../../..');
const table = JSON.parse(readFileSync(resolve(root, 'tests/fixtures/vocabulary.json'), 'utf8'));
const pkg = JSON.parse(readFileSync(resolve(root, 'web/package.json'), 'utf8'));

describe('the shared vocabulary', () => {
  it('lists the transitions with their labels, glyphs and timing, and the inspector offers the same', () => {
    expect(TRANSITIONS.map(({ slug, label, glyph, timed }) => ({ slug, label, glyph, timed }))).toEqual(
      table.transitions.map(({ slug, label, glyph, timed }: Record<string, unknown>) => ({ slug, label, glyph, timed })),
    );
    for (const t of table.transitions) expect(isTimedTransition(t.slug), t.slug).toBe(t.timed);
    expect(TRANSITION_OPTIONS).toEqual(table.transitions.map((t: { slug: string; label: string }) => [t.slug, t.label]));
  });

  it('writes each label in sentence case', () => {
    for (const { label } of TRANSITIONS) expect(label.slice(1), label).toBe(label.slice(1).toLowerCase());
  });

  it('lists the looks', () => {
    expect(LOOKS.map(([slug, label]) => ({ slug, label }))).toEqual(table.looks.map(({ slug, label }: Record<string, unknown>) => ({ slug, label })));
    expect(LOOK_OPTIONS).toEqual(LOOKS.map(([s, l]) => [s, l]));
  });

  it('ships a font package for every built-in font, and no other', () => {
    const slugs = table.fonts.builtin.map((f: { slug: string }) => f.slug);
    expect(BUILTIN_FONT_SLUGS).toEqual(slugs);
    expect(DEFAULT_TEXT_FACE).toBe(table.fonts.default_slug);
    const shipped = Object.keys(pkg.dependencies).filter((d) => d.startsWith('@fontsource/')).map((d) => d.slice('@fontsource/'.length));
    expect([...shipped].sort()).toEqual([...slugs].sort());
  });

  it('makes new text of each kind as listed', () => {
    expect([TEXT_POSITIONS, TEXT_SIZES, TEXT_BACKGROUNDS, TEXT_ANIMATIONS]).toEqual(
      [table.text.positions, table.text.sizes, table.text.backgrounds, table.text.animations]);
    expect(TEXT_KINDS.map((k) => ({ kind: k.kind, name: k.name, label: k.label, hint: k.hint, duration_ms: k.durationMs }))).toEqual(
      table.text.kinds.map(({ kind, name, label, hint, duration_ms }: Record<string, unknown>) => ({ kind, name, label, hint, duration_ms })));
    for (const k of table.text.kinds) {
      expect(defaultFxDuration(k.kind)).toBe(k.duration_ms);
      // Members in the listed order: a new clip is written as it always was.
      expect(Object.entries(defaultFxPayload(k.kind)), k.kind).toEqual(Object.entries(k.payload));
      const p = k.payload;
      expect([TEXT_SIZES.includes(p.font_size), TEXT_BACKGROUNDS.includes(p.background), TEXT_ANIMATIONS.includes(p.animation)], k.kind).toEqual([true, true, true]);
      if (p.position !== undefined) expect(TEXT_POSITIONS).toContain(p.position);
    }
    // Any other kind is made as a caption; a face given is the one taken.
    expect(defaultFxPayload('sticker', 'inter')).toEqual({ ...table.text.kinds[0].payload, font_slug: 'inter' });
    expect(defaultFxDuration('sticker')).toBe(3000);
  });

  it('fades a bed that names none by the listed lengths', () => {
    expect({ fade_in_ms: DEFAULT_MUSIC_FADE_IN_MS, fade_out_ms: DEFAULT_MUSIC_FADE_OUT_MS }).toEqual(table.music);
  });
});
