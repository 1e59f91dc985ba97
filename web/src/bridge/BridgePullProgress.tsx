import { useMemo } from 'react';
import { ProgressBar } from '../ui/ProgressBar';
import { Spinner } from '../ui/Spinner';
import { formatBytes } from '../ui/format';
import { formatEta } from './format';
import { WAITING_SHOWN_MS, flattenManifest, pullFigures } from './progress';
import type { PullState, TransferItem } from './progress';
import { useTransferRate } from './useTransferRate';
import type { TransferRateOptions } from './useTransferRate';

const SUCCESS = '#7fd49b';

export function BridgeAssetList({
  flat,
  completed,
  currentId,
}: {
  flat: readonly TransferItem[];
  completed: ReadonlySet<string>;
  currentId: string;
}) {
  return (
    <div
      data-testid="bridge-asset-list"
      style={{
        maxHeight: 180,
        overflowY: 'auto',
        border: '1px solid var(--hairline)',
        borderRadius: 10,
        padding: 8,
        display: 'flex',
        flexDirection: 'column',
        gap: 4,
      }}
    >
      {flat.map((item) => {
        const done = completed.has(item.id);
        const current = !done && item.id === currentId;
        return (
          <div
            key={item.id}
            data-state={done ? 'done' : current ? 'current' : 'waiting'}
            style={{
              display: 'flex',
              alignItems: 'center',
              gap: 8,
              padding: '4px 8px',
              borderRadius: 6,
              fontSize: 12,
              background: current ? 'rgba(255,122,89,0.08)' : 'transparent',
              color: done ? SUCCESS : 'var(--ink-muted)',
            }}
          >
            <span style={{ width: 14, textAlign: 'center', flexShrink: 0 }}>{done ? '✓' : current ? '→' : '·'}</span>
            <span
              title={item.label}
              style={{
                flex: 1,
                minWidth: 0,
                overflow: 'hidden',
                textOverflow: 'ellipsis',
                whiteSpace: 'nowrap',
                color: current ? 'var(--ink)' : done ? SUCCESS : 'var(--ink-faint)',
              }}
            >
              {item.label}
            </span>
            <span style={{ fontSize: 10, color: 'var(--ink-faint)', fontVariantNumeric: 'tabular-nums' }}>
              {formatBytes(item.size_bytes)}
            </span>
          </div>
        );
      })}
    </div>
  );
}

export function BridgePullProgress({ pull, rateOptions }: { pull: PullState; rateOptions?: TransferRateOptions }) {
  const flat = useMemo(() => flattenManifest(pull.manifest), [pull.manifest]);
  const f = pullFigures(pull, flat);
  const rate = useTransferRate(pull.assetId, f.done, rateOptions);
  const left = rate > 0 && f.done < f.total ? Math.ceil((f.total - f.done) / rate) : null;
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }} data-testid="bridge-pull-progress">
      <div>
        <div style={{ fontSize: 12, textTransform: 'uppercase', letterSpacing: '0.08em', color: 'var(--ink-faint)' }}>
          Overall progress · {f.completedCount} / {flat.length} assets
        </div>
        <div style={{ display: 'flex', alignItems: 'baseline', gap: 10, margin: '6px 0 8px' }}>
          <span
            data-testid="bridge-overall-percent"
            style={{ fontFamily: "'Playfair Display', serif", fontStyle: 'italic', fontSize: 30, lineHeight: 1, color: 'var(--ink)' }}
          >
            {Math.floor(f.percent)}
            <span style={{ fontSize: 18, color: 'var(--ink-muted)' }}>%</span>
          </span>
          <span style={{ marginLeft: 'auto', fontSize: 12, color: 'var(--ink-muted)', fontVariantNumeric: 'tabular-nums' }}>
            {formatBytes(f.done)} / {formatBytes(f.total)}
          </span>
        </div>
        <ProgressBar pct={f.percent} thick />
        <div style={{ display: 'flex', justifyContent: 'space-between', marginTop: 6, fontSize: 11, color: 'var(--ink-faint)' }}>
          <span data-testid="bridge-rate">{rate > 0 ? `${formatBytes(Math.round(rate))}/s` : 'calculating…'}</span>
          <span data-testid="bridge-eta">{left !== null ? `${formatEta(left)} remaining` : '—'}</span>
        </div>
        {pull.waitingMs >= WAITING_SHOWN_MS && f.current ? (
          <div data-testid="bridge-waiting" role="status" style={{ marginTop: 8, fontSize: 12, lineHeight: 1.5, color: 'var(--gold)' }}>
            Nothing has arrived for {Math.floor(pull.waitingMs / 1000)} s — the server of {f.current.label} may have stopped
            sending. The download stops by itself after a minute without a byte; Cancel import stops it now.
          </div>
        ) : null}
      </div>
      {f.current ? (
        <div
          data-testid="bridge-current-item"
          style={{ padding: '12px 14px', border: '1px solid var(--hairline)', background: 'rgba(255, 122, 89, 0.06)', borderRadius: 12 }}
        >
          <div style={{ display: 'flex', alignItems: 'center', gap: 10, marginBottom: 8 }}>
            <Spinner />
            <div style={{ flex: 1, minWidth: 0 }}>
              <div style={{ fontSize: 13, fontWeight: 600, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                {f.current.label}
              </div>
              <div style={{ fontSize: 11, color: 'var(--ink-faint)' }}>
                {f.current.kind} · {formatBytes(pull.bytesDone)} of {formatBytes(f.current.size_bytes)}
              </div>
            </div>
            <span style={{ fontSize: 12, color: 'var(--ink-muted)', fontVariantNumeric: 'tabular-nums' }}>
              {Math.floor(f.itemPercent)}%
            </span>
          </div>
          <ProgressBar pct={f.itemPercent} />
        </div>
      ) : null}
      <BridgeAssetList flat={flat} completed={pull.completed} currentId={pull.assetId} />
    </div>
  );
}
