import { formatBytes } from '../ui/format';
import type { BridgeManifest } from '../types';
import { formatExpiry } from './format';

function StatTile({ value, caption }: { value: number; caption: string }) {
  return (
    <div>
      <div style={{ fontSize: 18, fontWeight: 700, color: 'var(--ink)' }}>{value}</div>
      <div style={{ fontSize: 10, textTransform: 'uppercase', letterSpacing: '0.08em' }}>{caption}</div>
    </div>
  );
}

export function manifestTotalBytes(m: BridgeManifest): number {
  return [...m.assets, ...m.beds].reduce((sum, x) => sum + (x.size_bytes || 0), 0);
}

/** Whether the package is fetched over links at all: a scanned folder names every file in place. */
export function hasLinks(m: BridgeManifest): boolean {
  return [...m.assets, ...m.beds].some((x) => !x.local_path);
}

/** "2 skipped (no picture or not media): broken.jpg, junk.mp4", the first five by name. */
export function skippedText(names: readonly string[]): string {
  const listed = names.slice(0, 5);
  const more = names.length - listed.length;
  return `${names.length} skipped (no picture or not media): ${listed.join(', ')}${more > 0 ? ` and ${more} more` : ''}`;
}

export function BridgeManifestSummary({ manifest, now }: { manifest: BridgeManifest; now?: number }) {
  const e = manifest.event;
  return (
    <div
      data-testid="bridge-summary"
      style={{ padding: 14, background: 'rgba(255, 255, 255, 0.03)', border: '1px solid var(--hairline)', borderRadius: 12, marginBottom: 14 }}
    >
      <div style={{ fontSize: 12, fontWeight: 600, color: 'var(--ink)', overflowWrap: 'anywhere' }}>{e.name}</div>
      <div style={{ fontSize: 11, color: 'var(--ink-faint)', marginTop: 2 }}>
        {[e.event_type, e.date, e.couple_or_principals.join(' + ')].filter((part) => part.trim() !== '').join(' · ')}
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, 1fr)', gap: 8, marginTop: 10, fontSize: 11, color: 'var(--ink-muted)' }}>
        <StatTile value={manifest.assets.filter((a) => a.kind === 'video').length} caption="videos" />
        <StatTile value={manifest.assets.filter((a) => a.kind === 'photo').length} caption="photos" />
        <StatTile value={manifest.beds.length} caption="music beds" />
      </div>
      <div style={{ fontSize: 11, color: 'var(--ink-faint)', marginTop: 10 }}>
        Total payload · {formatBytes(manifestTotalBytes(manifest))}.
        {hasLinks(manifest) ? ` Links expire ${formatExpiry(manifest.expires_at, now)}.` : null}
      </div>
      {manifest.skipped && manifest.skipped.length > 0 ? (
        <div data-testid="bridge-skipped" style={{ fontSize: 11, color: 'var(--ink-faint)', marginTop: 4, overflowWrap: 'anywhere' }}>
          {skippedText(manifest.skipped)}
        </div>
      ) : null}
    </div>
  );
}
