/** The longest file name most file systems take, in bytes of UTF-8. */
export const MAX_FILE_NAME_BYTES = 255;

/**
 * The longest side name made from a project file's stem ("<stem>.thumbs",
 * beside "<stem>.vorn" and "<stem>.media"): a proposed stem leaves room for it.
 */
export const LONGEST_SIDE_EXTENSION = '.thumbs';

const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

/** The characters a user sees (a letter with its marks is one), in order. */
function characters(text: string): string[] {
  if (typeof Intl !== 'undefined' && 'Segmenter' in Intl) {
    return [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].map((s) => s.segment);
  }
  return [...text];
}

/** `stem` cut on a character boundary so that `stem + extension` fits in `maxBytes` bytes. */
export function fitFileName(stem: string, extension: string, maxBytes = MAX_FILE_NAME_BYTES): string {
  let room = maxBytes - utf8Bytes(extension);
  if (utf8Bytes(stem) <= room) return stem + extension;
  let kept = '';
  for (const c of characters(stem)) {
    const n = utf8Bytes(c);
    if (n > room) break;
    kept += c;
    room -= n;
  }
  return kept.trimEnd() + extension;
}

/**
 * The file name proposed for a project: the trimmed name keeping letters and
 * digits of any script, "_", "-" and spaces, then ".vorn". The stem is cut
 * (by bytes, between characters) so that its media and thumbnail folders fit
 * beside it too. A name with nothing left would make a hidden ".vorn", so it
 * becomes "Untitled.vorn".
 */
export function defaultProjectFileName(name: string): string {
  const kept = name.trim().replace(/[^\p{L}\p{M}\p{N}_\- ]+/gu, '');
  const stem = fitFileName(kept.trim() === '' ? 'Untitled' : kept, LONGEST_SIDE_EXTENSION);
  return stem.slice(0, stem.length - LONGEST_SIDE_EXTENSION.length) + '.vorn';
}

/** The principals typed as one text: split at commas and line feeds, trimmed, empties dropped. */
export function splitPrincipals(text: string): string[] {
  return text
    .split(/[,\n]/)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}
