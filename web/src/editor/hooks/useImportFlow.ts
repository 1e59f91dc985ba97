import { useCallback, useEffect, useRef, useState } from 'react';
import { appApi } from '../../api/client';
import { onFileDrop } from '../../host';
import type { MediaPoolItem } from '../../types';
import { isModalOpen } from '../../ui/modalStack';
import type { ImportStatus } from '../media/MediaPool';
import { collectImportNames, importSummary } from '../media/importSummary';
import { followImportProgress } from '../media/progress';

const IMPORT_STATUS_MS = 4000;

export interface ImportFlowOptions {
  /** The project file the imported items are placed beside. */
  path: string;
  /** A notice handed over by the build that made this project, shown as an import's last line. */
  notice?: string | null;
  /** Appends the imported items to the project's pool, as it is when the answer arrives. */
  addItems: (items: MediaPoolItem[]) => void;
  /** Resolves once no rebuild is running. */
  rebuildSettled: () => Promise<void>;
}

/** Imports from the pool's button and from files dropped on the window, and the pool's status line. */
export function useImportFlow({ path, notice, addItems, rebuildSettled }: ImportFlowOptions) {
  const [importCount, setImportCount] = useState(0);
  const [importStatus, setImportStatus] = useState<ImportStatus | null>(() => (notice ? { text: notice, danger: false } : null));
  const [fileDropActive, setFileDropActive] = useState(false);
  const imports = useRef(new Set<Promise<void>>());

  // A notice handed over by the build that made this project fades like an import's last line.
  useEffect(() => {
    if (!notice) return;
    const t = setTimeout(() => setImportStatus((s) => (s?.text === notice ? null : s)), IMPORT_STATUS_MS * 2);
    return () => clearTimeout(t);
  }, [notice]);

  // A line the user dismisses; only that very line goes.
  const lastingStatus = useCallback((text: string, danger: boolean): ImportStatus => {
    const status: ImportStatus = { text, danger, dismiss: () => setImportStatus((s) => (s === status ? null : s)) };
    return status;
  }, []);

  const importPaths = useCallback(
    (paths: string[]) => {
      if (paths.length === 0) return;
      const n = paths.length;
      setImportCount((c) => c + 1);
      const own: ImportStatus = { text: `Ingesting ${n} item${n === 1 ? '' : 's'}…`, danger: false };
      const mine = new WeakSet<ImportStatus>([own]);
      setImportStatus(own);
      // The core announces each file as it starts: the line counts up while the import runs.
      const stopProgress = followImportProgress((text) => {
        const next: ImportStatus = { text, danger: false };
        mine.add(next);
        setImportStatus((s) => (s && mine.has(s) ? next : s));
      });
      const named = collectImportNames();
      const job = (async () => {
        try {
          const answer = await appApi.mediaImport(path, paths);
          // A rebuild in flight: the items join the project once it has answered.
          await rebuildSettled();
          const items: MediaPoolItem[] = [];
          for (const entry of answer) if ('Ok' in entry) items.push(entry.Ok);
          addItems(items);
          const summary = importSummary(answer, named.names(answer.length), path);
          // A line that tells of files left out stays until the user has read it: dismissed, or
          // replaced by their next import. Only an import that took every file fades.
          const lasting = summary.danger || answer.some((entry) => 'Err' in entry);
          const done: ImportStatus = lasting ? lastingStatus(summary.text, summary.danger) : summary;
          setImportStatus(done);
          if (!lasting) setTimeout(() => setImportStatus((s) => (s === done ? null : s)), IMPORT_STATUS_MS);
        } catch (e) {
          setImportStatus(lastingStatus(`Import failed: ${String(e)}`, true));
        } finally {
          stopProgress();
          named.stop();
          setImportCount((c) => c - 1);
        }
      })();
      imports.current.add(job);
      void job.finally(() => imports.current.delete(job));
    },
    [path, addItems, rebuildSettled, lastingStatus],
  );

  // Files dropped from the file manager, anywhere on the window.
  useEffect(() => {
    let live = true;
    let off: (() => void) | null = null;
    onFileDrop((d) => {
      if (!live) return;
      if (d.type === 'enter' || d.type === 'over') setFileDropActive(!isModalOpen());
      else if (d.type === 'leave') setFileDropActive(false);
      else if (d.type === 'drop') {
        setFileDropActive(false);
        if (!isModalOpen() && d.paths && d.paths.length) importPaths(d.paths);
      }
    }).then(
      (u) => {
        if (live) off = u;
        else u();
      },
      () => undefined,
    );
    return () => {
      live = false;
      off?.();
    };
  }, [importPaths]);

  /** Resolves once every import started so far has answered. */
  const importsSettled = useCallback(async () => {
    while (imports.current.size) await Promise.allSettled([...imports.current]);
  }, []);

  return { importPaths, importing: importCount > 0, importStatus, fileDropActive, importsSettled };
}
