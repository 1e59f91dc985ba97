import type { BridgeManifest, BridgeProgress } from '../types';

/** The built-in demo package as the core answers it. */
export function demoManifest(now = Date.now()): BridgeManifest {
  const asset = (n: string, kind: string, filename: string, size: number, dur: number | null, w: number, h: number) => ({
    id: `demo_${n}`,
    kind,
    filename,
    size_bytes: size,
    duration_ms: dur,
    width: w,
    height: h,
    url: `sim://event/demo/${n}`,
  });
  return {
    event_id: 'demo',
    event: { event_type: 'wedding', date: '2026-06-17', couple_or_principals: ['Tomas', 'Ilse'], name: 'Bridge import — demo' },
    assets: [
      asset('clip_01', 'video', 'ceremony_01.mov', 25400000, 12500, 1920, 1080),
      asset('clip_02', 'video', 'vows_close.mov', 18120000, 8200, 1920, 1080),
      asset('photo_01', 'photo', 'first_kiss.jpg', 2400000, null, 4032, 3024),
    ],
    beds: [
      {
        id: 'soft-romantic-180s',
        title: 'Soft Romantic',
        url: 'sim://event/demo/bed/soft-romantic-180s',
        size_bytes: 4300000,
        duration_ms: 180000,
        version: 1,
        expires_at: null,
      },
    ],
    issued_at: new Date(now).toISOString(),
    expires_at: new Date(now + 3600000).toISOString(),
  };
}

export function progress(over: Partial<BridgeProgress>): BridgeProgress {
  return {
    event_id: 'demo',
    asset_id: '',
    bytes_done: 0,
    bytes_total: 0,
    completed_assets: 0,
    total_assets: 4,
    done: false,
    error: null,
    ...over,
  };
}

/** The six paced events the core sends for one simulated item of `size` bytes at position k. */
export function simulatedEvents(id: string, size: number, k: number, total = 4): BridgeProgress[] {
  return [1, 2, 3, 4, 5, 6].map((f) =>
    progress({
      asset_id: id,
      bytes_done: Math.floor((size * f) / 6),
      bytes_total: size,
      completed_assets: f === 6 ? k + 1 : k,
      total_assets: total,
    }),
  );
}
