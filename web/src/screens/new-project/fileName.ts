/** The longest file name most file systems take, in bytes of UTF-8. */
export const MAX_FILE_NAME_BYTES = 255;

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
 * digits of any script, "_", "-" and spaces, then ".vorn", cut to what a file
 * system takes. A name with nothing left would make a hidden ".vorn", so it
 * becomes "Untitled.vorn".
 */
export function defaultProjectFileName(name: string): string {
  const kept = name.trim().replace(/[^\p{L}\p{M}\p{N}_\- ]+/gu, '');
  return fitFileName(kept.trim() === '' ? 'Untitled' : kept, '.vorn');
}

/** The principals typed as one text: split at commas and line feeds, trimmed, empties dropped. */
export function splitPrincipals(text: string): string[] {
  return text
    .split(/[,\n]/)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}
