import { useEffect, useRef } from 'react';
import type { CSSProperties, ReactNode } from 'react';
import type { FontCatalog, FxClip } from '../../types';
import { DraftNumberField, fieldStyle } from '../fields/DraftNumberField';
import { useProjectFieldUndo } from '../fields/fieldUndo';
import type { Run } from '../actions';
import { captionStyle, selectStyle } from '../parts';
import { boundTextToFilm, textPlacement, textStartLimit } from '../model/filmTime';
import { formatTimecode } from '../transport/clock';
import { FontPicker, useEntryFamily } from './FontPicker';
import { useFontCatalog } from './fontCatalog';
import { TEXT_ANIMATIONS, TEXT_BACKGROUNDS, TEXT_KINDS, TEXT_POSITIONS, TEXT_SIZES } from '../model/vocabulary';
import { fxKindLabel, fxKindLetter, humanizeSlug, namedFontSize, payloadPatch } from './textModel';

export interface TextPanelProps {
  project: import('../../types').Project;
  totalMs: number;
  selectedFxIdx: number | null;
  /** Adds, changes, selects and removes text clips by action. */
  run: Run;
}

const violet = (a: number) => `rgba(168, 132, 255, ${a})`;
const panelCaption: CSSProperties = { fontSize: 11, textTransform: 'uppercase', letterSpacing: '0.08em', color: 'var(--ink-faint)' };

export function PanelField({ label, htmlFor, children }: { label: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div style={{ minWidth: 0 }}>
      <label htmlFor={htmlFor} style={{ ...captionStyle, display: 'block' }}>{label}</label>
      {children}
    </div>
  );
}

/**
 * A colour field that Tab reaches: the web view's colour input is no stop of its Tab order, so a
 * button shows the colour and opens the input's picker (by click, Enter or Space).
 */
export function ColorField({ id, value, onChange }: { id: string; value: string; onChange: (v: string) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <div style={{ position: 'relative' }}>
      <button type="button" id={id} aria-label={`Text color ${value}`} onClick={() => input.current?.click()}
        style={{ ...fieldStyle, height: 36, padding: 4, display: 'flex', alignItems: 'center', gap: 8, cursor: 'pointer' }}>
        <span aria-hidden style={{ flex: 1, alignSelf: 'stretch', borderRadius: 6, background: value, border: '1px solid var(--hairline)' }} />
        <span style={{ fontSize: 12, fontFamily: 'ui-monospace, monospace', color: 'var(--ink-muted)' }}>{value}</span>
      </button>
      <input ref={input} type="color" tabIndex={-1} aria-hidden value={value} onChange={(e) => onChange(e.target.value)}
        style={{ position: 'absolute', left: 0, bottom: 0, width: 1, height: 1, opacity: 0, pointerEvents: 'none', border: 0, padding: 0 }} />
    </div>
  );
}

export const PanelDivider = () => <div role="separator" style={{ height: 1, background: 'var(--hairline)', margin: '4px 0' }} />;

export function OptionSelect({ id, values, value, onChange }: { id?: string; values: readonly string[]; value: string; onChange: (v: string) => void }) {
  return (
    <select id={id} value={value} onChange={(e) => onChange(e.target.value)} style={selectStyle}>
      {values.map((v) => <option key={v} value={v} style={{ background: '#16161b' }}>{humanizeSlug(v)}</option>)}
    </select>
  );
}

export function AddTextButton({ label, onClick, title }: { label: string; onClick: () => void; title?: string }) {
  return (
    <button type="button" title={title} onClick={onClick}
      style={{ padding: '10px 8px', background: violet(0.1), border: `1px solid ${violet(0.45)}`, borderRadius: 12, fontSize: 12, fontWeight: 600, color: 'var(--ink)', cursor: 'pointer' }}>
      + {label}
    </button>
  );
}

export function FxKindBadge({ kind }: { kind: string }) {
  return (
    <span aria-hidden style={{ width: 22, height: 22, flex: '0 0 22px', borderRadius: 6, background: violet(0.18), border: `1px solid ${violet(0.45)}`, display: 'inline-flex', alignItems: 'center', justifyContent: 'center', fontSize: 11, fontWeight: 700, color: violet(1), boxSizing: 'border-box' }}>
      {fxKindLetter(kind)}
    </span>
  );
}

const PLACEMENT_NOTE = { inside: '', 'past-end': ' · ends after the film', outside: ' · outside the film' } as const;

function FxRow({ clip, selected, catalog, totalMs, onClick }: { clip: FxClip; selected: boolean; catalog: FontCatalog | null; totalMs: number; onClick: () => void }) {
  const placement = textPlacement(clip, totalMs);
  const entry = catalog?.fonts.find((f) => f.slug === clip.payload?.font_slug);
  const family = useEntryFamily(entry);
  const text = clip.payload?.text ?? '';
  return (
    <button type="button" aria-pressed={selected} onClick={onClick}
      style={{ width: '100%', display: 'flex', gap: 10, alignItems: 'center', textAlign: 'left', padding: '8px 10px', borderRadius: 10, cursor: 'pointer', color: 'var(--ink)',
        background: selected ? violet(0.12) : 'rgba(255,255,255,0.03)', border: `1px solid ${selected ? violet(0.5) : 'var(--hairline)'}` }}>
      <FxKindBadge kind={clip.kind} />
      <span style={{ minWidth: 0, flex: 1 }}>
        <span style={{ display: 'block', fontSize: 12, fontWeight: 600, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', fontFamily: entry ? family : undefined, color: text ? undefined : 'var(--ink-faint)' }}>
          {text || '(empty)'}
        </span>
        <span style={{ display: 'block', fontSize: 10, color: placement === 'outside' ? '#ff8a8a' : 'var(--ink-faint)' }}>
          {fxKindLabel(clip.kind)} · {(clip.duration_ms / 1000).toFixed(1)}s · @ {(clip.start_ms / 1000).toFixed(1)}s{PLACEMENT_NOTE[placement]}
        </span>
      </span>
    </button>
  );
}

/**
 * A text area (`rows` given) or a one-line input whose typing Ctrl+Z and Ctrl+Shift+Z undo and
 * redo by runs; `field` names it in the project's history, `onText` stores under the gesture given.
 */
function UndoableText({ id, field, text, rows, placeholder, style, onText }: { id: string; field: string; text: string; rows?: number; placeholder: string; style: CSSProperties; onText: (t: string, gesture?: string) => void }) {
  const undo = useProjectFieldUndo(field, text, onText);
  const change = (t: string) => onText(t, undo.typed(t));
  return rows ? (
    <textarea id={id} rows={rows} value={text} placeholder={placeholder} style={style} {...undo.handlers} onChange={(e) => change(e.target.value)} />
  ) : (
    <input id={id} value={text} placeholder={placeholder} style={style} {...undo.handlers} onChange={(e) => change(e.target.value)} />
  );
}

const pair: CSSProperties = { display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 8 };

export function TextPanel({ project, totalMs, selectedFxIdx, run }: TextPanelProps) {
  const onUpdateFx = (i: number, patch: Partial<FxClip>, gesture?: string) => run('updateFx', { idx: i, patch, gesture });
  const { catalog, error: fontError, retry: loadFonts } = useFontCatalog();

  const track = project.timeline.fx_track;
  const idx = selectedFxIdx;
  const clip = idx != null ? track[idx] : undefined;
  const setMember = <K extends keyof NonNullable<FxClip['payload']>>(key: K, value: NonNullable<FxClip['payload']>[K], gesture?: string) => {
    if (idx == null || !clip) return;
    onUpdateFx(idx, payloadPatch(clip, key, value), gesture);
  };
  const p = clip?.payload ?? null;
  const editHeading = useRef<HTMLDivElement>(null);
  const shownIdx = clip ? idx : null;
  useEffect(() => {
    if (shownIdx != null) editHeading.current?.scrollIntoView?.({ block: 'start', behavior: 'auto' });
  }, [shownIdx]);

  return (
    <div data-testid="text-panel" style={{ padding: 12, display: 'flex', flexDirection: 'column', gap: 12, overflowY: 'auto', height: '100%', boxSizing: 'border-box' }}>
      <div style={panelCaption}>Add at playhead</div>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr 1fr', gap: 8 }}>
        {TEXT_KINDS.map((k) => (
          <AddTextButton key={k.kind} label={k.name} title={k.kind === 'caption' ? 'Add a caption at the playhead (3 s default).' : undefined} onClick={() => run('addFx', { kind: k.kind })} />
        ))}
      </div>
      <PanelDivider />
      <div style={panelCaption}>Text on this timeline · {track.length}</div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
        {track.length === 0 ? <div style={{ fontSize: 12, color: 'var(--ink-faint)' }}>None yet — drop a caption or title above.</div> : null}
        {track.map((c, i) => (
          <FxRow key={i} clip={c} selected={i === idx} catalog={catalog} totalMs={totalMs} onClick={() => run('selectFx', { idx: i === idx ? null : i })} />
        ))}
      </div>
      {clip && idx != null ? (
        <>
          <PanelDivider />
          {/* Kept in sight while the fields under it scroll; brought into view when a clip is chosen. */}
          <div ref={editHeading} aria-hidden style={{ height: 0, margin: '-6px 0' }} />
          <div data-testid="fx-edit-heading" style={{ ...panelCaption, position: 'sticky', top: -12, zIndex: 2, background: 'var(--surface)', padding: '8px 0', margin: '-8px 0' }}>Edit {fxKindLabel(clip.kind)}</div>
          <PanelField label="Text" htmlFor="fx-text">
            <UndoableText id="fx-text" field={`fx-text-${idx}`} rows={2} text={p?.text ?? ''} placeholder={clip.kind === 'title' ? 'Main title…' : 'Text content…'}
              style={{ ...fieldStyle, resize: 'vertical', fontFamily: 'inherit' }}
              onText={(t, gesture) => setMember('text', t, gesture)} />
          </PanelField>
          {clip.kind === 'title' || clip.kind === 'lower_third' ? (
            <PanelField label="Subtitle (optional)" htmlFor="fx-subtitle">
              <UndoableText id="fx-subtitle" field={`fx-subtitle-${idx}`} text={p?.subtitle ?? ''} placeholder="Smaller line below…" style={fieldStyle}
                onText={(t, gesture) => setMember('subtitle', t, gesture)} />
            </PanelField>
          ) : null}
          <PanelField label="Font">
            <FontPicker catalog={catalog} value={p?.font_slug} onChange={(slug) => setMember('font_slug', slug)} error={fontError} onRetry={loadFonts} />
          </PanelField>
          <div style={pair}>
            <PanelField label="Size" htmlFor="fx-size">
              <OptionSelect id="fx-size" values={TEXT_SIZES} value={namedFontSize(p?.font_size)} onChange={(v) => setMember('font_size', v)} />
            </PanelField>
            <PanelField label="Animation" htmlFor="fx-animation">
              <OptionSelect id="fx-animation" values={TEXT_ANIMATIONS} value={p?.animation ?? 'none'} onChange={(v) => setMember('animation', v)} />
            </PanelField>
          </div>
          <div style={pair}>
            <PanelField label="Position" htmlFor="fx-position">
              <OptionSelect id="fx-position" values={TEXT_POSITIONS} value={p?.position ?? 'bottom'} onChange={(v) => setMember('position', v)} />
            </PanelField>
            <PanelField label="Background" htmlFor="fx-background">
              <OptionSelect id="fx-background" values={TEXT_BACKGROUNDS} value={p?.background ?? 'none'} onChange={(v) => setMember('background', v)} />
            </PanelField>
          </div>
          <PanelField label="Text color" htmlFor="fx-color">
            <ColorField id="fx-color" value={/^#[0-9a-fA-F]{6}$/.test(p?.text_color ?? '') ? p!.text_color! : '#ffffff'}
              onChange={(v) => setMember('text_color', v, `fx-color-${idx}`)} />
          </PanelField>
          <div style={pair}>
            <PanelField label="Start (ms)" htmlFor="fx-start">
              {/* Text shows only inside the film: it starts at least 100 ms before the film's end. */}
              <DraftNumberField id="fx-start" value={clip.start_ms} min={0} max={textStartLimit(totalMs)} onCommit={(n) => onUpdateFx(idx, boundTextToFilm({ start_ms: n }, clip, totalMs))} />
            </PanelField>
            <PanelField label="Duration (ms)" htmlFor="fx-duration">
              <DraftNumberField id="fx-duration" value={clip.duration_ms} min={200} max={totalMs > 0 ? Math.max(200, totalMs - clip.start_ms) : undefined}
                onCommit={(n) => onUpdateFx(idx, boundTextToFilm({ duration_ms: Math.max(200, n) }, clip, totalMs))} />
            </PanelField>
          </div>
          {textPlacement(clip, totalMs) !== 'inside' ? (
            <div role="note" data-testid="fx-outside" style={{ fontSize: 11, color: '#ff8a8a' }}>
              {textPlacement(clip, totalMs) === 'outside'
                ? `This text starts after the film ends (${formatTimecode(totalMs)}), so the export will not show it. Move its start into the film.`
                : `This text runs past the film's end (${formatTimecode(totalMs)}); the export shows it until the film ends.`}
            </div>
          ) : null}
          <div style={{ display: 'flex', justifyContent: 'flex-end' }}>
            <button type="button" onClick={() => run('removeFx', { idx })}
              style={{ padding: '6px 12px', borderRadius: 999, background: 'rgba(255, 93, 93, 0.12)', color: '#ff5d5d', border: '1px solid rgba(255, 93, 93, 0.32)', fontSize: 12, fontWeight: 600, cursor: 'pointer' }}>
              Delete
            </button>
          </div>
        </>
      ) : null}
      <div style={{ fontSize: 11, color: 'var(--ink-faint)' }}>
        Event imports fill this track from the event package's text overlays (<code> settings.text_overlays[]</code>). Local renders draw the text with ffmpeg's drawtext filter in the chosen font.
      </div>
    </div>
  );
}
