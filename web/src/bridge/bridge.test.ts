import { describe, expect, it } from 'vitest';
import { formatBytes } from '../ui/format';
import { manifestTotalBytes } from './BridgeManifestSummary';
import { demoManifest, progress, simulatedEvents } from './fixtures';
import { formatEta, formatExpiry } from './format';
import { applyProgress, flattenManifest, pullFigures, startPull } from './progress';
import type { PullState } from './progress';
import type { BridgeProgress } from '../types';

describe('formatEta', () => {
  it.each([
    [0, '0s'],
    [59, '59s'],
    [60, '1m 00s'],
    [125, '2m 05s'],
    [3599, '59m 59s'],
    [3600, '1h 00m'],
    [3725, '1h 02m'],
  ])('%i s → %s', (s, text) => expect(formatEta(s)).toBe(text));
});

describe('formatExpiry', () => {
  const now = Date.parse('2026-06-17T12:00:00Z');
  it.each([
    ['2026-06-17T13:00:00Z', 'in 60 min'],
    ['2026-06-17T11:55:00Z', '5 min ago'],
    ['2026-06-17T12:00:29Z', 'in 0 min'],
    ['2026-06-17T12:00:31Z', 'in 1 min'],
    ['2026-06-17T11:58:31+00:00', '1 min ago'],
    ['not a time', '—'],
    ['', '—'],
  ])('%s → %s', (iso, text) => expect(formatExpiry(iso, now)).toBe(text));
});

it("the demo's payload reads 47.9 MB", () => {
  expect(manifestTotalBytes(demoManifest())).toBe(50220000);
  expect(formatBytes(50220000)).toBe('47.9 MB');
});

function feed(events: BridgeProgress[], manifest = demoManifest()) {
  const flat = flattenManifest(manifest);
  let pull: PullState = startPull(manifest, 0);
  const seen: ReturnType<typeof pullFigures>[] = [];
  for (const e of events) {
    pull = applyProgress(pull, flat, e);
    seen.push(pullFigures(pull, flat));
  }
  return { pull, seen, flat };
}

describe('pull progress', () => {
  const m = demoManifest();
  const sizes = [25400000, 18120000, 2400000, 4300000];
  const ids = ['demo_clip_01', 'demo_clip_02', 'demo_photo_01', 'soft-romantic-180s'];
  const demoEvents = ids.flatMap((id, k) => simulatedEvents(id, sizes[k], k));

  it('before any event: nothing done, no current item', () => {
    const { flat } = feed([]);
    const f = pullFigures(startPull(m, 0), flat);
    expect(f).toMatchObject({ done: 0, percent: 0, current: null, completedCount: 0, total: 50220000 });
    expect(flat.map((x) => x.label)).toEqual(['ceremony_01.mov', 'vows_close.mov', 'first_kiss.jpg', '♫ Soft Romantic']);
  });

  it("the demo's six events per item: item at 50 % after the third, done bytes never fall, final event keeps 100 %", () => {
    const { seen, pull } = feed([...demoEvents, progress({ completed_assets: 4, done: true })]);
    expect(seen[2].itemPercent).toBe(50);
    expect(seen[5].completedCount).toBe(1);
    for (let i = 1; i < seen.length; i++) expect(seen[i].done).toBeGreaterThanOrEqual(seen[i - 1].done);
    const last = seen[seen.length - 1];
    expect(last).toMatchObject({ done: 50220000, percent: 100, completedCount: 4 });
    expect(pull.completed.size).toBe(4);
  });

  it('an item of size 0 and a download of unknown size complete by the pull’s own count', () => {
    const manifest = demoManifest();
    manifest.assets[0].size_bytes = 0;
    const { seen } = feed(
      [
        progress({ asset_id: 'demo_clip_01', bytes_done: 0, bytes_total: 0, completed_assets: 1 }),
        progress({ asset_id: 'demo_clip_02', bytes_done: 500, bytes_total: 0, completed_assets: 1 }),
        progress({ asset_id: 'demo_photo_01', bytes_done: 0, bytes_total: 2400000, completed_assets: 2 }),
      ],
      manifest,
    );
    expect(seen[0].completedCount).toBe(1);
    expect(seen[1]).toMatchObject({ itemPercent: 0, done: 500, completedCount: 1 });
    expect(seen[2].completedCount).toBe(2);
    expect(seen[2].done).toBe(18120000);
  });

  it('items used in place are done at once', () => {
    const { seen } = feed([progress({ asset_id: 'demo_clip_01', bytes_done: 25400000, bytes_total: 25400000, completed_assets: 1 })]);
    expect(seen[0]).toMatchObject({ completedCount: 1, done: 25400000 });
  });

  it('events of another pull change nothing', () => {
    const { seen } = feed([progress({ event_id: 'other', asset_id: 'demo_clip_01', bytes_done: 9, bytes_total: 9, completed_assets: 3 })]);
    expect(seen[0]).toMatchObject({ done: 0, completedCount: 0, current: null });
  });
});
