// The editor's words, each defined once: the transitions, the looks, the built-in fonts and what a
// new text clip of each kind starts as. The menus, the inspector, film time and the text panel
// read them from here; tests/fixtures/vocabulary.json holds the same table, checked against this
// module and against the render, so the two sides cannot drift apart.

import type { FxTextPayload } from '../../types';

export interface TransitionWord {
  slug: string;
  /** Written in sentence case wherever it shows. */
  label: string;
  /** The badge between two clips on the timeline. */
  glyph: string;
  /** Whether the render blends the two clips over an overlap; the others are hard cuts. */
  timed: boolean;
}

export const TRANSITIONS: readonly TransitionWord[] = [
  { slug: 'hard_cut', label: 'Hard cut', glyph: '|', timed: false },
  { slug: 'crossfade', label: 'Crossfade', glyph: '⊕', timed: true },
  { slug: 'dip_to_black', label: 'Dip to black', glyph: '▮', timed: true },
  { slug: 'dip_to_white', label: 'Dip to white', glyph: '▯', timed: true },
  { slug: 'slide_left', label: 'Slide left', glyph: '‹', timed: true },
  { slug: 'slide_right', label: 'Slide right', glyph: '›', timed: true },
];

/** The transitions the render times (an overlap of the two clips). */
export const TIMED_TRANSITIONS: readonly string[] = TRANSITIONS.filter((t) => t.timed).map((t) => t.slug);

export const HARD_CUT = TRANSITIONS[0];

export function transitionWord(slug: string | null | undefined): TransitionWord | undefined {
  return TRANSITIONS.find((t) => t.slug === slug);
}

/** The looks a clip can take, as [slug, label]; "none" draws the clip unchanged. */
export const LOOKS: readonly (readonly [string, string])[] = [
  ['none', 'None'], ['warm', 'Warm'], ['cool', 'Cool'], ['bw', 'Black & White'], ['sepia', 'Sepia'],
  ['cinematic', 'Cinematic'], ['teal_orange', 'Teal & Orange'], ['vibrant', 'Vibrant'], ['faded', 'Faded'],
  ['noir', 'Noir'], ['bright', 'Bright'], ['moody', 'Moody'], ['vintage', 'Vintage'],
];

/** The built-in catalog's font slugs (the page ships each as a font package); the first is the default face. */
export const BUILTIN_FONT_SLUGS: readonly string[] = [
  'playfair-display', 'inter', 'great-vibes', 'cormorant-garamond', 'dancing-script', 'parisienne',
  'montserrat', 'cinzel', 'allura', 'libre-baskerville',
];

/** The face new text takes when the catalog offers it. */
export const DEFAULT_TEXT_FACE = BUILTIN_FONT_SLUGS[0];

export const TEXT_POSITIONS: readonly string[] = ['top', 'center', 'bottom', 'top_left', 'top_right', 'bottom_left', 'bottom_right'];
export const TEXT_SIZES: readonly string[] = ['small', 'medium', 'large', 'xlarge'];
export const TEXT_BACKGROUNDS: readonly string[] = ['none', 'subtle', 'strong'];
export const TEXT_ANIMATIONS: readonly string[] = ['none', 'fade', 'slide_up'];

export type FxKindName = 'caption' | 'title' | 'lower_third';

export interface TextKind {
  kind: FxKindName;
  /** What the user calls the kind, wherever it is named: "Lower third". */
  name: string;
  /** The same, for several: "lower thirds". */
  plural: string;
  /** The add-text menu's entry and the line under it. */
  label: string;
  hint: string;
  durationMs: number;
  /** The new clip's payload, less its face. */
  payload: Omit<FxTextPayload, 'font_slug'>;
}

const kindOf = (kind: FxKindName, name: string, what: string, durationMs: number, payload: TextKind['payload']): TextKind => ({
  kind, name, plural: `${name.toLowerCase()}s`, label: `Add ${name.toLowerCase()}`, hint: `${what} (${durationMs / 1000} s)`, durationMs, payload,
});

/** The kinds of text clip, in the add-text menu's order; any other kind is made as a caption. */
export const TEXT_KINDS: readonly TextKind[] = [
  kindOf('caption', 'Caption', 'Short text overlay', 3000,
    { text: 'Caption', font_size: 'medium', position: 'bottom', background: 'subtle', animation: 'fade', text_color: '#ffffff' }),
  kindOf('title', 'Title', 'Full-frame title', 4000,
    { text: 'Untitled', font_size: 'xlarge', background: 'strong', animation: 'fade' }),
  kindOf('lower_third', 'Lower third', 'Name strip', 5000,
    { text: 'Caption', font_size: 'large', background: 'subtle', animation: 'fade' }),
];

export function textKind(kind: string): TextKind {
  return TEXT_KINDS.find((k) => k.kind === kind) ?? TEXT_KINDS[0];
}
