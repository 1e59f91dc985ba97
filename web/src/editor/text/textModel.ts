import type { FontEntry, FxClip, FxTextPayload } from '../../types';
import { TEXT_SIZES, textKind } from '../model/vocabulary';

export function humanizeSlug(v: string): string {
  return v.split('_').map((p) => (p ? p[0].toUpperCase() + p.slice(1) : p)).join(' ');
}

export function namedFontSize(size: unknown): string {
  if (typeof size === 'string') return TEXT_SIZES.includes(size) ? size : 'medium';
  if (typeof size === 'number' && Number.isFinite(size)) {
    if (size <= 32) return 'small';
    if (size <= 50) return 'medium';
    if (size <= 80) return 'large';
    return 'xlarge';
  }
  return 'medium';
}

export const fxKindLabel = (kind: string): string => textKind(kind).name;
export const fxKindLetter = (kind: string): string => (kind === 'title' ? 'T' : kind === 'lower_third' ? 'L' : 'C');

/** The patch that sets one payload member: the whole payload is replaced by a copy. */
export function payloadPatch<K extends keyof FxTextPayload>(clip: FxClip, key: K, value: FxTextPayload[K]): Partial<FxClip> {
  return { payload: { ...(clip.payload ?? { text: '' }), [key]: value } };
}

const GENERIC: Record<string, string> = { serif: 'serif', sans: 'sans-serif', cursive: 'cursive', display: 'serif', mono: 'monospace' };

/** The family list for a catalog font: its own name, then the generic face of its category. */
export function fontCssFamily(entry: Pick<FontEntry, 'name' | 'category'>): string {
  return `${JSON.stringify(entry.name)}, ${GENERIC[entry.category] ?? 'sans-serif'}`;
}
