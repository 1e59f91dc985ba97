/**
 * The file name proposed for a project: the trimmed name keeping letters and
 * digits of any script, "_", "-" and spaces, then ".vorn". A name with
 * nothing left would make a hidden ".vorn", so it becomes "Untitled.vorn".
 */
export function defaultProjectFileName(name: string): string {
  const kept = name.trim().replace(/[^\p{L}\p{M}\p{N}_\- ]+/gu, '');
  return `${kept.trim() === '' ? 'Untitled' : kept}.vorn`;
}

/** The principals typed as one text: split at commas and line feeds, trimmed, empties dropped. */
export function splitPrincipals(text: string): string[] {
  return text
    .split(/[,\n]/)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}
