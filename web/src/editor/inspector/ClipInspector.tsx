import type { ReactNode } from 'react';
import { captionStyle, selectStyle } from '../parts';
import type { Run } from '../actions';
import type { Project, VideoClip } from '../../types';
import { DraftNumberField } from '../fields/DraftNumberField';
import { filmOf, isTimedTransition } from '../model/filmTime';
import { displaySizeText, mediaDisplayName } from '../model/names';
import { findItem } from '../model/ops';
import { boundIn, boundOut, outLimits } from '../model/clipLimits';
import { LOOKS, TRANSITIONS } from '../model/vocabulary';

export interface ClipInspectorProps {
  project: Project;
  selectedClipIdx: number | null;
  run: Run;
}

export const LOOK_OPTIONS: [string, string][] = LOOKS.map(([slug, label]) => [slug, label]);

export const TRANSITION_OPTIONS: [string, string][] = TRANSITIONS.map((t) => [t.slug, t.label]);


export function InspectorField({ label, htmlFor, children }: { label: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div>
      <label htmlFor={htmlFor} style={{ ...captionStyle, display: 'block' }}>{label}</label>
      {children}
    </div>
  );
}


export function InspectorSelect({ id, value, options, onChange, disabled }: { id?: string; value: string; options: [string, string][]; onChange: (v: string) => void; disabled?: boolean }) {
  return (
    <select id={id} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}
      style={{ ...selectStyle, ...(disabled ? { color: 'var(--ink-faint)', opacity: 0.6 } : null) }}>
      {options.map(([v, l]) => <option key={v} value={v} style={{ background: '#16161b' }}>{l}</option>)}
    </select>
  );
}

export function ClipInspector({ project, selectedClipIdx, run }: ClipInspectorProps) {
  if (selectedClipIdx == null) {
    return <div data-testid="inspector" style={{ padding: 16, fontSize: 12, color: 'var(--ink-faint)' }}>Select a clip on the timeline to edit it.</div>;
  }
  const clip = project.timeline.video_track[selectedClipIdx];
  if (!clip) return <div data-testid="inspector" />;
  const i = selectedClipIdx;
  const onUpdateClip = (idx: number, patch: Partial<VideoClip>) => run('updateClip', { idx, patch });
  const item = findItem(project, clip.media_id);
  const span = { inMs: clip.in_ms, outMs: clip.out_ms, isPhoto: item?.kind === 'photo', sourceDurationMs: item ? item.duration_ms : null };
  const [outLo, outHi] = outLimits(span);
  const placed = filmOf(project).clips[i];
  // The first clip of the film has no join; a clip left out of the film has none either.
  const first = !placed?.inFilm || placed.idx === filmOf(project).shown[0]?.idx;
  const firstNote = placed?.inFilm ? 'Transition in (n/a — first clip)' : 'Transition in (n/a — not in the film)';
  // As the render takes it: anything but a timed transition is a hard cut.
  const transition = isTimedTransition(clip.transition_in) ? clip.transition_in : 'hard_cut';

  return (
    <div data-testid="inspector" style={{ display: 'flex', flexDirection: 'column', gap: 14, padding: 16 }}>
      <div style={{ fontSize: 13, fontWeight: 600 }}>Clip {i + 1}</div>
      {item ? (
        <div data-testid="insp-media" style={{ fontSize: 12, color: 'var(--ink-muted)', overflowWrap: 'anywhere' }}>
          {[mediaDisplayName(item), displaySizeText(item)].filter(Boolean).join(' · ')}
        </div>
      ) : null}
      <div style={{ fontSize: 11, color: 'var(--ink-faint)', wordBreak: 'break-all' }}>{item ? item.path : '(missing media)'}</div>
      <InspectorField label="Filter" htmlFor="insp-filter">
        <InspectorSelect id="insp-filter" value={clip.filter ?? 'none'} options={LOOK_OPTIONS} onChange={(v) => onUpdateClip(i, { filter: v })} />
      </InspectorField>
      <InspectorField label={first ? firstNote : 'Transition in'} htmlFor="insp-transition">
        <InspectorSelect id="insp-transition" disabled={first} value={transition}
          options={TRANSITION_OPTIONS} onChange={(v) => onUpdateClip(i, { transition_in: v })} />
      </InspectorField>
      <InspectorField label="In point (ms)" htmlFor="insp-in">
        <DraftNumberField id="insp-in" value={clip.in_ms} min={0} max={Math.max(0, (item?.duration_ms ?? 0) - 1)}
          onCommit={(n) => onUpdateClip(i, { in_ms: boundIn(span, n) })} />
      </InspectorField>
      <InspectorField label="Out point (ms)" htmlFor="insp-out">
        <DraftNumberField id="insp-out" value={clip.out_ms} min={outLo} max={Number.isFinite(outHi) ? outHi : undefined}
          onCommit={(n) => onUpdateClip(i, { out_ms: boundOut(span, n) })} />
      </InspectorField>
      {placed?.inFilm ? (
        <div data-testid="insp-film" style={{ fontSize: 11, color: 'var(--ink-faint)' }}>
          <div>{`Duration on timeline · ${(placed.durMs / 1000).toFixed(2)} s`}</div>
          <div>
            {`In the film · ${(placed.startMs / 1000).toFixed(2)} s – ${(placed.endMs / 1000).toFixed(2)} s`}
            {placed.joinMs > 0 ? ` · overlaps the clip before by ${(placed.joinMs / 1000).toFixed(2)} s` : ''}
          </div>
        </div>
      ) : (
        <div data-testid="insp-film" style={{ fontSize: 11, color: '#ff8a8a' }}>Not in the film: its media is missing from the project, so the render leaves it out.</div>
      )}
      {item?.kind !== 'photo' ? (
        <label style={{ display: 'flex', alignItems: 'center', gap: 12, marginTop: 8, padding: '10px 12px', background: 'rgba(255,255,255,0.03)', border: '1px solid var(--hairline)', borderRadius: 10, cursor: 'pointer', userSelect: 'none' }}>
          <span style={{ flex: 1 }}>
            <span style={{ display: 'block', fontSize: 12, fontWeight: 600 }}>Mute source audio</span>
            <span style={{ display: 'block', fontSize: 11, color: 'var(--ink-faint)' }}>Music plays at full level wherever the source is muted.</span>
          </span>
          <input type="checkbox" checked={clip.mute_audio === true} style={{ transform: 'scale(1.2)' }}
            onChange={(e) => onUpdateClip(i, { mute_audio: e.target.checked })} />
        </label>
      ) : null}
    </div>
  );
}
