import type { FontCatalog, FontEntry } from '../../types';
import { DEFAULT_TEXT_FACE } from '../model/vocabulary';
import { useFontFace, useFontFamily } from '../preview/fonts';

export interface FontPickerProps {
  catalog: FontCatalog | null;
  value: string | null | undefined;
  onChange: (slug: string) => void;
  /** The catalog could not be loaded: shown with a retry instead of waiting forever. */
  error?: string | null;
  onRetry?: () => void;
}

/**
 * The face a sample is drawn in: the one the render will draw with, the font's
 * file when the render finds one, else the generic sans it falls back to. A
 * face by name only would promise a look the export does not have.
 */
export function useEntryFamily(entry: FontEntry | undefined): string {
  const loaded = useFontFamily(entry?.slug);
  return entry ? loaded : 'inherit';
}

function FontButton({ entry, current, onPick }: { entry: FontEntry; current: boolean; onPick: () => void }) {
  // A font this machine has no file for (a backend font, say) is drawn in the default face.
  const { family, missing } = useFontFace(entry.slug);
  return (
    <button type="button" title={entry.name} aria-pressed={current} data-font={entry.slug} data-font-missing={missing ? 'true' : undefined} onClick={onPick}
      style={{
        minHeight: 60, padding: '8px 10px', borderRadius: 8, display: 'flex', flexDirection: 'column', gap: 2,
        textAlign: 'left', cursor: 'pointer', color: 'var(--ink)',
        border: `1px solid ${current ? 'rgba(168, 132, 255, 0.55)' : 'var(--hairline)'}`,
        background: current ? 'rgba(168, 132, 255, 0.10)' : 'rgba(255,255,255,0.03)',
      }}>
      <span style={{ fontFamily: family, fontSize: 16, lineHeight: 1.1 }}>{entry.sample || 'Tomas & Ilse'}</span>
      <span style={{ fontSize: 10, color: 'var(--ink-faint)' }}>{entry.name} · {entry.category}</span>
      {missing ? <span style={{ fontSize: 10, color: '#e8b86b' }}>renders in the default face</span> : null}
    </button>
  );
}

export function FontPicker({ catalog, value, onChange, error, onRetry }: FontPickerProps) {
  if (!catalog) {
    if (error) {
      return (
        <div role="alert" style={{ fontSize: 12, color: '#ff5d5d', display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
          <span style={{ whiteSpace: 'pre-wrap' }}>{error}</span>
          {onRetry ? (
            <button type="button" onClick={onRetry} style={{ padding: '3px 10px', borderRadius: 999, fontSize: 11, border: '1px solid var(--hairline)', background: 'rgba(255,255,255,0.04)', color: 'var(--ink)' }}>Retry</button>
          ) : null}
        </div>
      );
    }
    return <div style={{ fontSize: 12, color: 'var(--ink-faint)' }}>Loading fonts…</div>;
  }
  const current = value || catalog.default_slug || catalog.fonts[0]?.slug || DEFAULT_TEXT_FACE;
  return (
    <div role="group" aria-label="Font" style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 6, padding: 2, maxHeight: 220, overflowY: 'auto' }}>
      {catalog.fonts.map((f) => <FontButton key={f.slug} entry={f} current={f.slug === current} onPick={() => onChange(f.slug)} />)}
    </div>
  );
}
