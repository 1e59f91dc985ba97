import type { BridgeManifest, BridgeProgress } from '../types';

/** One asset or bed of a pull, in the order the pull brings them. */
export interface TransferItem {
  id: string;
  label: string;
  kind: string;
  size_bytes: number;
}

export function flattenManifest(manifest: BridgeManifest): TransferItem[] {
  return [
    ...manifest.assets.map((a) => ({ id: a.id, label: a.filename, kind: a.kind, size_bytes: a.size_bytes })),
    ...manifest.beds.map((b) => ({ id: b.id, label: `♫ ${b.title}`, kind: 'audio', size_bytes: b.size_bytes })),
  ];
}

/** What the dialog knows of a running pull. */
export interface PullState {
  manifest: BridgeManifest;
  /** The item last reported. */
  assetId: string;
  /** That item's figures as last reported. */
  bytesDone: number;
  bytesTotal: number;
  /** Ids of the items known to be complete. */
  completed: ReadonlySet<string>;
  startedAt: number;
  /** The closing event has arrived: every item is in place. */
  finished: boolean;
  /** How long nothing has arrived for the current item, as the core last told (0 while bytes come). */
  waitingMs: number;
}

export function startPull(manifest: BridgeManifest, now: number): PullState {
  return { manifest, assetId: '', bytesDone: 0, bytesTotal: 0, completed: new Set(), startedAt: now, finished: false, waitingMs: 0 };
}

/** From this long without a byte the view says that nothing is arriving. */
export const WAITING_SHOWN_MS = 5000;

/**
 * Folds one "bridge:progress" payload into the state. Events of another pull are ignored. An
 * item is complete when its bytes reach a known total, or once the pull's own count has passed
 * its position (items of size 0 and downloads of unknown size), and all of them at the closing
 * event — which never lowers what is shown.
 */
export function applyProgress(pull: PullState, flat: readonly TransferItem[], p: BridgeProgress): PullState {
  if (p.event_id !== pull.manifest.event_id || pull.finished) return pull;
  const completed = new Set(pull.completed);
  const count = Math.min(flat.length, Math.max(0, Math.floor(Number(p.completed_assets) || 0)));
  for (let k = 0; k < count; k++) completed.add(flat[k].id);
  if (p.asset_id === '') {
    if (p.done) {
      for (const item of flat) completed.add(item.id);
      return { ...pull, completed, finished: true };
    }
    return { ...pull, completed };
  }
  if (p.bytes_total > 0 && p.bytes_done >= p.bytes_total) completed.add(p.asset_id);
  const waitingMs = typeof p.waiting_ms === 'number' && p.waiting_ms > 0 ? p.waiting_ms : 0;
  return { ...pull, completed, assetId: p.asset_id, bytesDone: p.bytes_done, bytesTotal: p.bytes_total, waitingMs };
}

export interface PullFigures {
  total: number;
  done: number;
  percent: number;
  itemPercent: number;
  current: TransferItem | null;
  completedCount: number;
}

export function pullFigures(pull: PullState, flat: readonly TransferItem[]): PullFigures {
  const total = flat.reduce((sum, item) => sum + (item.size_bytes || 0), 0);
  let done = 0;
  for (const item of flat) {
    if (pull.completed.has(item.id)) done += item.size_bytes || 0;
    else if (item.id === pull.assetId) done += pull.bytesDone;
  }
  done = Math.min(done, total);
  const percent = total > 0 ? Math.min(100, (done / total) * 100) : pull.finished ? 100 : 0;
  const current = pull.finished ? null : (flat.find((item) => item.id === pull.assetId) ?? null);
  const itemDone = current !== null && pull.completed.has(current.id);
  const itemPercent = itemDone ? 100 : pull.bytesTotal > 0 ? Math.min(100, (pull.bytesDone / pull.bytesTotal) * 100) : 0;
  const completedCount = flat.filter((item) => pull.completed.has(item.id)).length;
  return { total, done, percent, itemPercent, current, completedCount };
}
