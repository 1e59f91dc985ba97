import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import type { CSSProperties } from 'react';
import { appApi } from '../../api/client';
import { saveDialog, shell } from '../../host';
import { useHostEvent } from '../../host/useHostEvent';
import type { Project, RenderPreset, RenderProgress } from '../../types';
import { Button } from '../../ui/Button';
import { Modal } from '../../ui/Modal';
import { errorText } from '../../ui/messages';
import { useMissingFiles } from '../media/MediaPool';
import { filmOf } from '../model/filmTime';
import { fileBaseName } from '../model/ops';
import { formatTimecode } from '../transport/clock';
import { MISSING_FILES_HINT, missingSentences, neededFiles } from './missingFiles';
import { defaultFileName, initialRenderState, presetDetail, renderReducer, withExtension } from './renderState';

export interface RenderDialogProps {
  project: Project;
  onClose: () => void;
}

export function RenderProgressBar({ pct }: { pct: number }) {
  const w = Math.max(0, Math.min(100, Number.isFinite(pct) ? pct : 0));
  return (
    <div role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(w * 10) / 10}
      style={{ height: 8, background: 'rgba(255,255,255,0.05)', borderRadius: 4, overflow: 'hidden' }}>
      <div style={{ width: `${w}%`, height: '100%', background: 'var(--brand-grad)', transition: 'width 0.2s ease' }} />
    </div>
  );
}

export function RenderPresetRow({ preset, selected, onSelect }: { preset: RenderPreset; selected: boolean; onSelect: () => void }) {
  return (
    <button type="button" onClick={onSelect} aria-pressed={selected} data-preset={preset.id}
      style={{
        width: '100%', display: 'flex', alignItems: 'center', gap: 12, textAlign: 'left', cursor: 'pointer',
        padding: '12px 14px', borderRadius: 12, color: 'var(--ink)',
        background: selected ? 'rgba(255, 122, 89, 0.08)' : 'rgba(255, 255, 255, 0.02)',
        border: `1px solid ${selected ? 'rgba(255,122,89,0.45)' : 'var(--hairline)'}`,
      }}>
      <span aria-hidden style={{
        width: 18, height: 18, flex: '0 0 18px', borderRadius: '50%', boxSizing: 'border-box',
        ...(selected ? { background: 'var(--brand-grad)' } : { border: '2px solid var(--hairline-strong, rgba(255,255,255,0.18))' }),
      }} />
      <span style={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
        <span style={{ fontWeight: 600, fontSize: 14 }}>{preset.label}</span>
        <span style={{ fontSize: 11, color: 'var(--ink-faint)' }}>{presetDetail(preset)}</span>
      </span>
    </button>
  );
}

const errorBox: CSSProperties = {
  fontFamily: 'ui-monospace, monospace', fontSize: 12, color: '#ff5d5d', whiteSpace: 'pre-wrap', wordBreak: 'break-word',
  maxHeight: 160, overflow: 'auto', padding: '10px 12px', borderRadius: 10,
  background: 'rgba(255, 93, 93, 0.06)', border: '1px solid rgba(255, 93, 93, 0.25)',
};
const actions: CSSProperties = { display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 4 };

export function RenderDialog({ project, onClose }: RenderDialogProps) {
  const [presets, setPresets] = useState<RenderPreset[]>([]);
  const [presetId, setPresetId] = useState('youtube_1080p');
  const [state, dispatch] = useReducer(renderReducer, initialRenderState);
  // The save dialog is open or the replace question is being asked: no second start.
  const [picking, setPicking] = useState(false);
  const [replacePath, setReplacePath] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  useEffect(() => {
    appApi.renderPresets().then(
      (list) => live.current && setPresets(list),
      (e) => live.current && dispatch({ type: 'notice', message: `Couldn't load the render presets: ${errorText(e)}` }),
    );
  }, []);

  useHostEvent<RenderProgress>('render:progress', (e) => {
    if (e.payload && typeof e.payload === 'object') dispatch({ type: 'progress', event: e.payload });
  });

  // The files the film reads are looked at before Export is offered (and again when the window
  // comes back into focus): a render would fail on any that is gone.
  const needed = useMemo(() => neededFiles(project), [project]);
  const neededItems = useMemo(() => needed.map((f) => f.item), [needed]);
  const missingPaths = useMissingFiles(neededItems);
  const missing = useMemo(() => missingSentences(needed, missingPaths), [needed, missingPaths]);

  const selected = presets.find((p) => p.id === presetId);
  const container = selected?.container ?? 'mp4';
  const view = state.view;

  const start = useCallback(
    (outPath: string) => {
      dispatch({ type: 'starting', outPath });
      appApi.renderStart(project, presetId, outPath).then(
        (id) => live.current && dispatch({ type: 'started', renderId: id }),
        (e) => live.current && dispatch({ type: 'start-failed', message: errorText(e) }),
      );
    },
    [project, presetId],
  );

  const onRender = async () => {
    if (picking || missing.length > 0 || view.kind === 'starting' || view.kind === 'rendering') return;
    setPicking(true);
    setReplacePath(null);
    try {
      const chosen = await saveDialog({
        title: 'Export',
        defaultPath: defaultFileName(project.name, container),
        filters: [{ name: container.toUpperCase(), extensions: [container] }],
      });
      if (!live.current || !chosen) return;
      const full = withExtension(chosen, container);
      // The save dialog already asked about the name as typed; ask again for the one we made.
      if (full !== chosen && (await shell<boolean>('path_exists', { path: full }).catch(() => false))) {
        if (live.current) setReplacePath(full);
        return;
      }
      if (live.current) start(full);
    } catch (e) {
      if (live.current) dispatch({ type: 'notice', message: `The save dialog failed: ${errorText(e)}` });
    } finally {
      if (live.current) setPicking(false);
    }
  };

  const cancel = () => {
    if (view.kind !== 'rendering') return;
    appApi.renderCancel(view.renderId).catch(() => undefined);
    dispatch({ type: 'cancel' });
  };

  const busy = view.kind === 'starting' || view.kind === 'rendering';
  // What the file will hold: the film as the timeline shows it.
  const film = filmOf(project);
  const leftOut = film.clips.length - film.shown.length;
  const filmLine = `Film length ${formatTimecode(film.totalMs)} · ${film.shown.length} clip${film.shown.length === 1 ? '' : 's'}` +
    (leftOut > 0 ? ` · ${leftOut} left out (media missing)` : '');
  const message = view.kind === 'error' ? view.message : state.notice;

  return (
    <Modal onClose={onClose} canClose={!busy} labelledBy="render-dialog-title" width={560} panelStyle={{ padding: 28, borderRadius: 18, boxShadow: '0 30px 80px rgba(0,0,0,0.5)' }}>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
        <div>
          <div style={{ fontSize: 12, color: 'var(--ink-faint)', textTransform: 'uppercase', letterSpacing: '0.08em' }}>Export</div>
          <div id="render-dialog-title" style={{ fontFamily: 'var(--font-display, "Playfair Display", serif)', fontStyle: 'italic', fontSize: 26 }}>
            Render locally on this machine.
          </div>
        </div>

        {view.kind === 'idle' || view.kind === 'error' ? (
          <>
            <div data-testid="render-length" style={{ fontSize: 12, color: leftOut > 0 ? '#ff8a8a' : 'var(--ink-muted)' }}>{filmLine}</div>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }} role="radiogroup" aria-label="Render preset">
              {presets.map((p) => (
                <RenderPresetRow key={p.id} preset={p} selected={p.id === presetId} onSelect={() => setPresetId(p.id)} />
              ))}
            </div>
            {missing.length > 0 ? (
              <div role="alert" data-testid="render-missing" style={{ ...errorBox, fontFamily: 'inherit', fontSize: 13 }}>
                {missing.map((line) => <div key={line}>{line}</div>)}
              </div>
            ) : null}
            {message ? <div role="alert" data-testid="render-error" style={errorBox}>{message}</div> : null}
            {replacePath ? (
              <div role="alert" style={{ ...errorBox, fontFamily: 'inherit', color: 'var(--ink)' }}>
                A file named “{fileBaseName(replacePath)}” already exists. Replace it?
                <div style={{ ...actions, marginTop: 8 }}>
                  <Button variant="ghost" size="sm" onClick={() => setReplacePath(null)}>Keep it</Button>
                  <Button variant="danger" size="sm" onClick={() => { const p = replacePath; setReplacePath(null); start(p); }}>Replace</Button>
                </div>
              </div>
            ) : null}
            <div style={actions}>
              <Button variant="ghost" onClick={onClose}>Cancel</Button>
              <Button onClick={() => void onRender()} disabled={picking || missing.length > 0}
                title={missing.length > 0 ? MISSING_FILES_HINT : undefined}>Render…</Button>
            </div>
          </>
        ) : null}

        {view.kind === 'starting' || view.kind === 'rendering' ? (
          <>
            <div style={{ fontSize: 13, color: 'var(--ink-muted)' }}>
              Rendering {selected?.label ?? ''} → {fileBaseName(view.outPath)}
            </div>
            <RenderProgressBar pct={view.kind === 'rendering' ? view.pct : 0} />
            <div data-testid="render-pct" style={{ fontSize: 12, color: 'var(--ink-faint)' }}>
              {(view.kind === 'rendering' ? view.pct : 0).toFixed(1)}%
            </div>
            <div data-testid="render-step" aria-live="polite" style={{ fontSize: 12, color: 'var(--ink-muted)' }}>
              {view.kind === 'starting' ? 'Starting the render…' : (view.step ? `${view.step}…` : '')}
            </div>
            <div style={actions}>
              <Button variant="danger" onClick={cancel} disabled={view.kind !== 'rendering'}>Cancel render</Button>
            </div>
          </>
        ) : null}

        {view.kind === 'done' ? (
          <>
            <div style={{ fontSize: 13, color: '#7fd49b' }}>✓ Render complete</div>
            <div data-testid="render-out" style={{ fontFamily: 'ui-monospace, monospace', fontSize: 12, color: 'var(--ink-muted)', wordBreak: 'break-all' }}>{view.outPath}</div>
            <div style={actions}>
              <Button variant="ghost" onClick={() => dispatch({ type: 'reset' })}>Render another</Button>
              <Button onClick={onClose}>Done</Button>
            </div>
          </>
        ) : null}
      </div>
    </Modal>
  );
}
