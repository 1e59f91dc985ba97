// The export dialog's state machine: a pure reducer over the start answer,
// "render:progress" events and cancel. Events that arrive while the start is
// still pending are kept and applied once the answer names their render, so a
// render that finishes (or fails) before the answer is not stuck at 0 %.

import type { RenderPreset, RenderProgress } from '../../types';

export type RenderView =
  | { kind: 'idle' }
  | { kind: 'starting'; outPath: string }
  | { kind: 'rendering'; renderId: string; pct: number; outPath: string; step?: string }
  | { kind: 'done'; outPath: string }
  | { kind: 'error'; message: string };

export interface RenderState {
  view: RenderView;
  /** Events seen while the start was pending. */
  early: RenderProgress[];
  /** Shown in idle while a start is being prepared (a dialog failure, presets that failed). */
  notice: string | null;
}

export type RenderAction =
  | { type: 'starting'; outPath: string }
  | { type: 'started'; renderId: string }
  | { type: 'start-failed'; message: string }
  | { type: 'progress'; event: RenderProgress }
  | { type: 'cancel' }
  | { type: 'reset' }
  | { type: 'notice'; message: string | null };

export const initialRenderState: RenderState = { view: { kind: 'idle' }, early: [], notice: null };

function applyEvent(view: RenderView, e: RenderProgress): RenderView {
  if (view.kind !== 'rendering' || e.render_id !== view.renderId) return view;
  if (typeof e.error === 'string' && e.error !== '') return { kind: 'error', message: e.error };
  if (e.done) return { kind: 'done', outPath: view.outPath };
  const pct = e.total_ms > 0 ? Math.min(100, (e.out_time_ms / e.total_ms) * 100) : 0;
  // The step is shown until the runs report: a report without one ends it.
  const step = typeof e.step === 'string' && e.step !== '' ? e.step : undefined;
  // The bar never goes back: a late, lower report keeps the furthest point.
  return { ...view, pct: Math.max(view.pct, pct), step };
}

export function renderReducer(state: RenderState, a: RenderAction): RenderState {
  switch (a.type) {
    case 'starting':
      return { view: { kind: 'starting', outPath: a.outPath }, early: [], notice: null };
    case 'started': {
      if (state.view.kind !== 'starting') return state;
      let view: RenderView = { kind: 'rendering', renderId: a.renderId, pct: 0, outPath: state.view.outPath };
      for (const e of state.early) view = applyEvent(view, e);
      return { ...state, view, early: [] };
    }
    case 'start-failed':
      return state.view.kind === 'starting' ? { ...state, view: { kind: 'error', message: a.message }, early: [] } : state;
    case 'progress':
      if (state.view.kind === 'starting') return { ...state, early: [...state.early, a.event] };
      return { ...state, view: applyEvent(state.view, a.event) };
    case 'cancel':
      return state.view.kind === 'rendering' ? { ...state, view: { kind: 'idle' } } : state;
    case 'reset':
      return state.view.kind === 'done' ? { ...state, view: { kind: 'idle' } } : state;
    case 'notice':
      return { ...state, notice: a.message };
  }
}

// ---- labels -----------------------------------------------------------------

const VIDEO_LABELS: Record<string, string> = {
  h264_videotoolbox: 'H.264 (HW)',
  hevc_videotoolbox: 'HEVC (HW)',
  h264_vaapi: 'H.264 (HW)',
  h264_nvenc: 'H.264 (HW)',
  h264_qsv: 'H.264 (HW)',
  hevc_vaapi: 'HEVC (HW)',
  hevc_nvenc: 'HEVC (HW)',
  hevc_qsv: 'HEVC (HW)',
  prores_videotoolbox: 'ProRes 422',
  prores_ks: 'ProRes 422',
  libx264: 'H.264',
  libx265: 'HEVC',
};

const AUDIO_LABELS: Record<string, string> = {
  aac: 'AAC',
  pcm_s16le: 'PCM 16-bit',
  pcm_s24le: 'PCM 24-bit',
  libopus: 'Opus',
  libvorbis: 'Vorbis',
  libmp3lame: 'MP3',
};

export const videoCodecLabel = (name: string): string => VIDEO_LABELS[name] ?? name;
export const audioCodecLabel = (name: string): string => AUDIO_LABELS[name] ?? name;

export function presetDetail(p: RenderPreset): string {
  const rate = p.video_bitrate_kbps ? ` @ ${p.video_bitrate_kbps / 1000} Mbps` : '';
  return `${p.width}×${p.height} · ${p.fps} fps · ${videoCodecLabel(p.video_codec)}${rate} · ${audioCodecLabel(p.audio_codec)} ${p.audio_bitrate_kbps}k`;
}

/** Letters and digits of every script, "_", "-" and spaces stay; "Untitled" when nothing does. */
export function defaultFileName(projectName: string, container: string): string {
  const kept = (projectName ?? '').replace(/[^\p{L}\p{M}\p{N}_\- ]/gu, '');
  return `${kept.trim() === '' ? 'Untitled' : kept}.${container}`;
}

/** The chosen path with the container's extension, added when the name has another or none. */
export function withExtension(path: string, container: string): string {
  const base = path.slice(path.lastIndexOf('/') + 1);
  return base.toLowerCase().endsWith(`.${container.toLowerCase()}`) ? path : `${path}.${container}`;
}
