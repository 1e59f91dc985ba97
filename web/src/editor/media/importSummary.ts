// The line an import ends with: how many files came in, and which were skipped and why, by the
// names the user gave them ("✓ 198 files imported · 2 skipped: broken.jpg, junk.mp4 — can't be
// read: no picture in it"). Files skipped for one reason are told together.

import { listen } from '../../host';
import type { Unlisten } from '../../host';
import type { MediaImportFailure, MediaImportOutcome } from '../../types';
import type { ImportProgress } from './progress';

/** Names listed in the line; the rest are counted ("and 4 more"). */
export const LISTED_SKIPS = 5;

function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/**
 * The name of the file a failed entry is about where the entry itself tells it: the file that
 * can't be read ("IMG_1.jpg can't be read: …"), the file of an unsupported kind (by its path);
 * null otherwise.
 */
export function nameInFailure(entry: MediaImportFailure): string | null {
  if (entry.kind === 'unreadable' && entry.name) return entry.name;
  if (entry.kind === 'unsupported' && entry.detail) return baseName(entry.detail);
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

/** A folder in curly quotes, its end kept when it is long (the end is what the user knows). */
function quotedFolder(path: string): string {
  const max = 60;
  const shown = path.length > max ? `…${path.slice(path.length - max + 1)}` : path;
  return `“${shown}”`;
}

/** The folder that holds the project file (and so its media folder). */
function projectFolder(projectPath: string | undefined): string | null {
  if (!projectPath) return null;
  const cut = Math.max(projectPath.lastIndexOf('/'), projectPath.lastIndexOf('\\'));
  if (cut < 0) return null;
  return cut === 0 ? projectPath.slice(0, 1) : projectPath.slice(0, cut);
}

// System error numbers the core gives beside an I/O failure; the number decides, not the words,
// which follow the system's language.
const ENOSPC = 28;
const EDQUOT = 122;
const EFBIG = 27;
const EROFS = 30;

/**
 * Why one entry was skipped, in the user's words, and the core's own words where they say more;
 * decided by the entry's kind (an entry without one is told by its text as it is). `count` is
 * how many files share the reason (the words for one and for many differ); `name` is the file's
 * name when it is known, so a sentence that begins with it does not tell it twice.
 */
function reasonOf(entry: MediaImportFailure, count: number, folder: string | null, name: string | null): string {
  const them = count === 1 ? 'it' : 'them';
  const detail = entry.detail ?? '';
  switch (entry.kind) {
    case 'io': {
      const code = entry.os_error ?? 0;
      const disk = folder ? `the disk that holds ${quotedFolder(folder)}` : 'the disk that holds the project';
      if (code === ENOSPC || code === EDQUOT) return `no space left on ${disk}; free some space and import ${them} again (${detail})`;
      if (code === EFBIG) return `too large for ${disk} (${detail})`;
      if (code === EROFS) return `${disk} is read-only; keep the project on a disk you can write to (${detail})`;
      return `could not be copied into the project (${detail})`;
    }
    case 'unsupported':
      return 'not a photo, video or audio file';
    case 'probe_failed':
      return `ffprobe could not read ${them} (${detail})`;
    case 'empty':
      return count === 1 ? 'the file is empty' : 'the files are empty';
    case 'unreadable':
      return `can't be read: ${detail}`;
    case 'other':
      // A sentence of the core's own that begins with the file's name: the rest is the reason.
      if (name && entry.name === name && detail) return detail;
      return entry.Err;
    default:
      return entry.Err;
  }
}

interface SkipGroup {
  reason: (count: number) => string;
  names: string[];
  unnamed: number;
}

/**
 * "✓ 3 files imported", "✓ 198 files imported · 2 skipped: broken.jpg, junk.mp4 — can't be read:
 * no picture in it"; nothing in: "No files imported · 1 skipped: clip2.mp4 — no space left on the
 * disk that holds “/home/ana/Videos”; …", in the danger colour. `names` holds the file name of
 * each entry where it is known; `projectPath` names the disk the files were copied to.
 */
export function importSummary(answer: MediaImportOutcome[], names: (string | undefined)[] = [], projectPath?: string): ImportSummary {
  const folder = projectFolder(projectPath);
  let imported = 0;
  let skipped = 0;
  // By reason, in the order the reasons first came.
  const groups = new Map<string, SkipGroup>();
  answer.forEach((entry, i) => {
    if ('Ok' in entry) {
      imported += 1;
      return;
    }
    skipped += 1;
    const name = names[i] ?? nameInFailure(entry);
    // Texts that differ only by the file they name share one reason: the key is the reason for one file.
    const key = reasonOf(entry, 1, folder, name);
    let g = groups.get(key);
    if (!g) {
      g = { reason: (n) => reasonOf(entry, n, folder, name), names: [], unnamed: 0 };
      groups.set(key, g);
    }
    if (name) g.names.push(name);
    else g.unnamed += 1;
  });
  // A lone failure that names no file and is none of a file's failures is the import's own (no
  // project path): its text says it.
  const lone = answer.length === 1 && 'Err' in answer[0] ? answer[0] : null;
  if (lone && !names[0] && !nameInFailure(lone) && (lone.kind === undefined || lone.kind === 'other'))
    return { text: `No files imported: ${lone.Err}`, danger: true };
  const head = imported > 0 ? `✓ ${imported} file${imported === 1 ? '' : 's'} imported` : 'No files imported';
  if (skipped === 0) return { text: head, danger: imported === 0 };
  const parts = [...groups.values()].map((g) => {
    const count = g.names.length + g.unnamed;
    const listed = g.names.slice(0, LISTED_SKIPS);
    const more = count - listed.length;
    const who =
      listed.length > 0
        ? `${listed.join(', ')}${more > 0 ? ` and ${more} more` : ''}`
        : `${count} file${count === 1 ? '' : 's'}`;
    return `${who} — ${g.reason(count)}`;
  });
  return { text: `${head} · ${skipped} skipped: ${parts.join('; ')}`, danger: imported === 0 };
}
