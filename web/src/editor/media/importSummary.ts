// The line an import ends with: how many files came in, and which were skipped, by the names the
// user gave them ("✓ 198 files imported · 2 skipped: broken.jpg, junk.mp4").

import { listen } from '../../host';
import type { Unlisten } from '../../host';
import type { MediaImportOutcome } from '../../types';
import type { ImportProgress } from './progress';

/** Names listed in the line; the rest are counted ("and 4 more"). */
export const LISTED_SKIPS = 5;

function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/**
 * The name of the file a failed entry is about, from its own text where it names one
 * ("IMG_1.jpg can't be read: …", "unsupported file: /path/notes.txt"); null otherwise.
 */
export function nameInError(text: string): string | null {
  const unreadable = /^(.+?) can't be read: /.exec(text);
  if (unreadable) return unreadable[1];
  const unsupported = /^unsupported file: (.+)$/.exec(text);
  if (unsupported) return baseName(unsupported[1]);
  return null;
}

/**
 * The names of the files of one import, by their place in its answer, from the core's progress
 * events ("current" counts the answer's entries from 1). Call `names` with the answer's length
 * once it is in; events of another import of a different length are left out.
 */
export function collectImportNames(): { names: (count: number) => (string | undefined)[]; stop: () => void } {
  const seen: ImportProgress[] = [];
  let live = true;
  let off: Unlisten | null = null;
  listen<ImportProgress>('media-import-progress', (e) => {
    const p = e.payload;
    if (live && p && typeof p.current === 'number' && typeof p.total === 'number' && typeof p.filename === 'string')
      seen.push(p);
  }).then(
    (u) => {
      if (live) off = u;
      else u();
    },
    () => undefined,
  );
  return {
    names: (count) => {
      const out: (string | undefined)[] = new Array(count).fill(undefined);
      for (const p of seen) if (p.total === count && p.current >= 1 && p.current <= count) out[p.current - 1] = p.filename || undefined;
      return out;
    },
    stop: () => {
      live = false;
      off?.();
    },
  };
}

export interface ImportSummary {
  text: string;
  danger: boolean;
}

/**
 * "✓ 3 files imported", "✓ 198 files imported · 2 skipped: broken.jpg, junk.mp4"; nothing in:
 * "No files imported · 1 skipped: empty.mp4", in the danger colour. `names` holds the file name of
 * each entry where it is known.
 */
export function importSummary(answer: MediaImportOutcome[], names: (string | undefined)[] = []): ImportSummary {
  let imported = 0;
  const skipped: string[] = [];
  let unnamed = 0;
  answer.forEach((entry, i) => {
    if ('Ok' in entry) {
      imported += 1;
      return;
    }
    const name = names[i] ?? nameInError(entry.Err);
    if (name) skipped.push(name);
    else unnamed += 1;
  });
  // A lone failure that names no file is the import's own (no project path): its text says it.
  if (answer.length === 1 && unnamed === 1 && 'Err' in answer[0]) return { text: `No files imported: ${answer[0].Err}`, danger: true };
  const head = imported > 0 ? `✓ ${imported} file${imported === 1 ? '' : 's'} imported` : 'No files imported';
  const total = skipped.length + unnamed;
  if (total === 0) return { text: head, danger: imported === 0 };
  const listed = skipped.slice(0, LISTED_SKIPS);
  const more = total - listed.length;
  const list = listed.length > 0 ? `: ${listed.join(', ')}${more > 0 ? ` and ${more} more` : ''}` : '';
  return { text: `${head} · ${total} skipped${list}`, danger: imported === 0 };
}
