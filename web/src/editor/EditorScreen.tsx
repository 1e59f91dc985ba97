import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { appApi } from '../api/client';
import { cancelQuit, onBeforeQuit, onFileDrop, quitNow } from '../host';
import { useLeaveGuard } from '../navigation';
import { unsavedProjectText } from './unsavedText';
import type { Navigate } from '../navigation';
import type { Route } from '../routes';
import type { AudioBed, FxClip, MediaPoolItem, MusicClip, Project, VideoClip } from '../types';
import { isModalOpen } from '../ui/modalStack';
import { Modal } from '../ui/Modal';
import { Logo } from '../ui/brand';
import { DragLabel, useDragManager } from './drag/useDragManager';
import { RenderDialog } from './export/RenderDialog';
import { ClipInspector } from './inspector/ClipInspector';
import { MediaPool } from './media/MediaPool';
import type { ImportStatus } from './media/MediaPool';
import { followImportProgress } from './media/progress';
import { collectImportNames, importSummary } from './media/importSummary';
import { findIdentity, identityOf } from './model/identity';
import * as ops from './model/ops';
import { mediaDisplayName } from './model/names';
import type { Updater } from './model/undo';
import { MusicPanel } from './music/MusicPanel';
import { MusicPreview } from './music/MusicPreview';
import { EditorButton, SidePanel } from './parts';
import { createVideoRegistry, lastFrameMs, PreviewPlayer } from './preview/PreviewPlayer';
import type { VideoRegistry } from './preview/PreviewPlayer';
import { trimFrame } from './preview/trimFrame';
import { AutoRebuildButton } from './rebuild/AutoRebuildButton';
import { Region } from './profiling';
import { SaveIndicator } from './SaveIndicator';
import { StatsPanel } from './stats/StatsPanel';
import { TextPanel } from './text/TextPanel';
import { withDraft } from './timeline/gestures';
import type { Draft } from './timeline/gestures';
import { TimelinePanel } from './timeline/TimelinePanel';
import { createPlayheadStore, DEFAULT_PX_PER_SEC, zoomBy, ZOOM_STEP } from './transport/clock';
import { TransportBar } from './transport/TransportBar';
import { usePlayback } from './transport/usePlayback';
import { useAutosaveController, useAutosaveState } from './useAutosave';
import type { AutosaveController } from './model/autosave';
import { useUndoHistory } from './useUndoHistory';
import { knownFontCatalog, newTextFace } from './text/fontCatalog';

export type Tab = 'inspector' | 'text' | 'music' | 'stats';
const TABS: { id: Tab; tip: string }[] = [
  { id: 'inspector', tip: 'Edit the selected clip — filter, transition, in/out points' },
  { id: 'text', tip: 'Add captions, titles, and lower-thirds on the text track' },
  { id: 'music', tip: 'Drag a music bed onto the timeline music track' },
  { id: 'stats', tip: 'Project stats and keyboard shortcuts' },
];

const IMPORT_STATUS_MS = 4000;

// Inputs that hold no text of their own: their keys are clicks, steps or toggles.
const TEXTLESS_INPUTS = new Set(['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file', 'image']);

/** Whether the element edits text, so that Ctrl/Meta keys belong to it (undo, select all, …). */
export function takesText(el: HTMLElement): boolean {
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && !TEXTLESS_INPUTS.has((el as HTMLInputElement).type);
}

// Plain keys that put the playhead somewhere in the film, given its length.
const PLAYHEAD_KEYS: { name: string; code: string; to: (totalMs: number) => number }[] = [
  { name: 'Go to start', code: 'Home', to: () => 0 },
  { name: 'Go to end', code: 'End', to: (totalMs) => lastFrameMs(totalMs) },
];

/** Whether a focused element scrolls with the keys itself (the media pool's grid): it keeps Home and End. */
function scrollsByKeys(el: HTMLElement | null): boolean {
  if (!el || el === document.body || el.tabIndex < 0) return false;
  return el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth;
}

export interface EditorScreenProps {
  route: Route;
  navigate: Navigate;
}

export function EditorScreen({ route, navigate }: EditorScreenProps) {
  // The route's project is read once, when the screen opens.
  const [opened] = useState(() => route.project as Project);
  const path = route.path ?? '';
  const history = useUndoHistory(opened);
  const project = history.state;
  const autosave = useAutosaveController(project, path);
  // A trim or text drag in progress: the views outside the timeline show its result live.
  const [draft, setDraft] = useState<Draft | null>(null);
  const shown = useMemo(() => withDraft(project, draft), [project, draft]);

  const [playhead] = useState(() => createPlayheadStore(0));
  const [musicNote, setMusicNote] = useState<string | null>(null);
  const registry = useRef<VideoRegistry>(createVideoRegistry());
  const playback = usePlayback(shown, playhead, registry);
  const { playing, total } = playback;
  // A held clip edge is what the preview shows, so play stops for it.
  const trim = useMemo(() => trimFrame(project, draft), [project, draft]);
  const { pause } = playback;
  const onDraft = useCallback(
    (d: Draft | null) => {
      if (d?.kind === 'clip' && d.edge) pause();
      setDraft(d);
    },
    [pause],
  );

  const [selectedIdx, setSelectedIdx] = useState<number | null>(null);
  const [selectedFxIdx, setSelectedFxIdx] = useState<number | null>(null);
  const [activeTab, setActiveTab] = useState<Tab>('inspector');
  const [renderOpen, setRenderOpen] = useState(false);
  const [pxPerSec, setPxPerSec] = useState(DEFAULT_PX_PER_SEC);
  const [markInMs, setMarkInMs] = useState<number | null>(null);
  const [markOutMs, setMarkOutMs] = useState<number | null>(null);
  const [importCount, setImportCount] = useState(0);
  const [importStatus, setImportStatus] = useState<ImportStatus | null>(() => (route.notice ? { text: route.notice, danger: false } : null));
  const [fileDropActive, setFileDropActive] = useState(false);
  // A notice handed over by the build that made this project fades like an import's last line.
  useEffect(() => {
    if (!route.notice) return;
    const t = setTimeout(() => setImportStatus((s) => (s?.text === route.notice ? null : s)), IMPORT_STATUS_MS * 2);
    return () => clearTimeout(t);
  }, [route.notice]);
  const [rebuilding, setRebuilding] = useState<Promise<void> | null>(null);
  // Where the user was going when the save failed: another screen, or out of the program.
  const [leaveBlocked, setLeaveBlocked] = useState<{ next: Route | 'quit'; error: string } | null>(null);

  const latest = history.latest;
  const rebuildingRef = useRef<Promise<void> | null>(null);
  rebuildingRef.current = rebuilding;
  const imports = useRef(new Set<Promise<void>>());

  const editProject = useCallback(
    (updater: Updater, gesture?: string | null) => {
      // A rebuild in flight owns the project until its answer replaces it.
      if (rebuildingRef.current) return;
      history.set(updater, gesture);
    },
    [history.set],
  );

  const clearSelection = () => {
    setSelectedIdx(null);
    setSelectedFxIdx(null);
  };
  // Undo and redo keep the selected clips selected where they are still on the track,
  // found by what they are (an index may name another clip by then).
  const selectionRef = useRef({ selectedIdx, selectedFxIdx });
  selectionRef.current = { selectedIdx, selectedFxIdx };
  const stepHistory = useCallback(
    (step: () => void) => {
      if (rebuildingRef.current) return;
      const before = latest().timeline;
      const { selectedIdx: v, selectedFxIdx: f } = selectionRef.current;
      const clipId = v != null && before.video_track[v] ? identityOf(before.video_track[v]) : null;
      const fxId = f != null && before.fx_track[f] ? identityOf(before.fx_track[f]) : null;
      step();
      const after = latest().timeline;
      setSelectedIdx(findIdentity(after.video_track, clipId));
      setSelectedFxIdx(findIdentity(after.fx_track, fxId));
    },
    [latest],
  );
  const undo = useCallback(() => stepHistory(history.undo), [stepHistory, history.undo]);
  const redo = useCallback(() => stepHistory(history.redo), [stepHistory, history.redo]);

  // ---- operations
  const appendClip = useCallback(
    (id: string) => {
      const n = latest().timeline.video_track.length;
      const next = ops.appendClip(latest(), id);
      if (next === latest() || rebuildingRef.current) return;
      editProject(() => next);
      setSelectedIdx(n);
    },
    [editProject],
  );
  const setMusicFromMedia = useCallback((id: string) => editProject((p) => ops.setMusicFromMedia(p, id)), [editProject]);
  const setMusicBed = useCallback((id: string) => editProject((p) => ops.setMusicBed(p, id)), [editProject]);
  const splitAtPlayhead = useCallback(() => editProject((p) => ops.splitAtPlayhead(p, playhead.get())), [editProject, playhead]);
  const removeClip = useCallback(
    (i: number) => {
      editProject((p) => ops.removeClip(p, i));
      setSelectedIdx(null);
    },
    [editProject],
  );
  const liftMarks = useCallback(() => {
    if (markInMs == null || markOutMs == null || !(markOutMs > markInMs)) return;
    editProject((p) => ops.liftBetweenMarks(p, markInMs, markOutMs));
    playback.seek(ops.roundMs(markInMs));
    setMarkInMs(null);
    setMarkOutMs(null);
    setSelectedIdx(null);
  }, [editProject, markInMs, markOutMs, playback.seek]);
  const updateClip = useCallback((i: number, patch: Partial<VideoClip>, gesture?: string) => editProject((p) => ops.updateClip(p, i, patch), gesture), [editProject]);
  const reorderClip = useCallback(
    (from: number, to: number) => {
      editProject((p) => ops.reorderClip(p, from, to));
      setSelectedIdx(to);
    },
    [editProject],
  );
  const addFx = useCallback(
    (kind: string) => {
      const n = latest().timeline.fx_track.length;
      editProject((p) => ops.addFxInFilm(p, kind, playhead.get(), undefined, newTextFace(knownFontCatalog())));
      if (!rebuildingRef.current) setSelectedFxIdx(n);
    },
    [editProject, playhead],
  );
  const updateFx = useCallback((i: number, patch: Partial<FxClip>, gesture?: string) => editProject((p) => ops.updateFxInFilm(p, i, patch), gesture), [editProject]);
  const removeFx = useCallback(
    (i: number) => {
      editProject((p) => ops.removeFx(p, i));
      setSelectedFxIdx(null);
    },
    [editProject],
  );
  const updateMusic = useCallback((patch: Partial<MusicClip>, gesture?: string) => editProject((p) => ops.updateMusic(p, patch), gesture), [editProject]);
  const zoom = useCallback((f: number) => setPxPerSec((v) => zoomBy(v, f)), []);
  const zoomReset = useCallback(() => setPxPerSec(DEFAULT_PX_PER_SEC), []);
  const markIn = useCallback(() => setMarkInMs(playhead.get()), [playhead]);
  const markOut = useCallback(() => setMarkOutMs(playhead.get()), [playhead]);
  const clearMarks = useCallback(() => {
    setMarkInMs(null);
    setMarkOutMs(null);
  }, []);

  // ---- import
  const importPaths = useCallback(
    (paths: string[]) => {
      if (paths.length === 0) return;
      const n = paths.length;
      setImportCount((c) => c + 1);
      const own: ImportStatus = { text: `Ingesting ${n} item${n === 1 ? '' : 's'}…`, danger: false };
      const mine = new WeakSet<ImportStatus>([own]);
      setImportStatus(own);
      // The core announces each file as it starts: the line counts up while the import runs.
      const stopProgress = followImportProgress((text) => {
        const next: ImportStatus = { text, danger: false };
        mine.add(next);
        setImportStatus((s) => (s && mine.has(s) ? next : s));
      });
      const named = collectImportNames();
      const job = (async () => {
        try {
          const answer = await appApi.mediaImport(path, paths);
          // A rebuild in flight: the items join the project once it has answered.
          while (rebuildingRef.current) await rebuildingRef.current.catch(() => undefined);
          const items: MediaPoolItem[] = [];
          for (const entry of answer) if ('Ok' in entry) items.push(entry.Ok);
          history.set((p) => ops.appendPoolItems(p, items));
          const done: ImportStatus = importSummary(answer, named.names(answer.length));
          setImportStatus(done);
          setTimeout(() => setImportStatus((s) => (s === done ? null : s)), IMPORT_STATUS_MS);
        } catch (e) {
          setImportStatus({ text: `Import failed: ${String(e)}`, danger: true });
        } finally {
          stopProgress();
          named.stop();
          setImportCount((c) => c - 1);
        }
      })();
      imports.current.add(job);
      void job.finally(() => imports.current.delete(job));
    },
    [path, history.set],
  );

  // Files dropped from the file manager, anywhere on the window.
  useEffect(() => {
    let live = true;
    let off: (() => void) | null = null;
    onFileDrop((d) => {
      if (!live) return;
      if (d.type === 'enter' || d.type === 'over') setFileDropActive(!isModalOpen());
      else if (d.type === 'leave') setFileDropActive(false);
      else if (d.type === 'drop') {
        setFileDropActive(false);
        if (!isModalOpen() && d.paths && d.paths.length) importPaths(d.paths);
      }
    }).then(
      (u) => {
        if (live) off = u;
        else u();
      },
      () => undefined,
    );
    return () => {
      live = false;
      off?.();
    };
  }, [importPaths]);

  // ---- in-app drag
  const dragManager = useDragManager();
  const { register, startDrag } = dragManager;
  useEffect(() => {
    const kindOf = (id: string) => latest().media_pool.find((m) => m.id === id)?.kind;
    const offs = [
      register(
        'media',
        'video-track',
        (id) => (kindOf(id) === 'audio' ? setMusicFromMedia(id) : appendClip(id)),
        (id) => kindOf(id) !== undefined,
      ),
      register('media', 'music-track', (id) => setMusicFromMedia(id), (id) => kindOf(id) === 'audio'),
      register('bed', 'music-track', (id) => setMusicBed(id)),
    ];
    return () => offs.forEach((o) => o());
  }, [register, appendClip, setMusicFromMedia, setMusicBed, latest]);
  const startTileDrag = useCallback((item: MediaPoolItem, e: ReactMouseEvent) => startDrag('media', item.id, mediaDisplayName(item), e), [startDrag]);
  const startBedDrag = useCallback((bed: AudioBed, e: ReactMouseEvent) => startDrag('bed', bed.id, `♫ ${bed.name}`, e), [startDrag]);
  // A double-click on an audio tile makes it the music, as its drag does.
  const tileDouble = useCallback((item: MediaPoolItem) => (item.kind === 'audio' ? setMusicFromMedia(item.id) : appendClip(item.id)), [appendClip, setMusicFromMedia]);

  // ---- rebuild
  const onRebuildRunning = useCallback((job: Promise<void> | null) => {
    rebuildingRef.current = job;
    setRebuilding(job);
  }, []);
  const onRebuilt = useCallback(
    (next: Project) => {
      history.set(() => next);
      clearSelection();
    },
    [history.set],
  );

  // ---- leaving and quitting: never before the project is on disk
  const flush = useCallback(() => autosave.flush(latest()), [autosave, latest]);
  const settle = useCallback(async (): Promise<boolean> => {
    while (rebuildingRef.current) await rebuildingRef.current.catch(() => undefined);
    while (imports.current.size) await Promise.allSettled([...imports.current]);
    return flush();
  }, [flush]);
  const guard = useCallback(async () => {
    const ok = await settle();
    return ok;
  }, [settle]);
  useLeaveGuard(guard);
  const unsavedText = useCallback(() => unsavedProjectText(autosave.state.error, latest().name, path), [autosave, latest, path]);
  // Quitting with a save that failed asks as Back does; false keeps the shell waiting for the answer.
  useEffect(
    () =>
      onBeforeQuit(async () => {
        const ok = await settle();
        if (!ok) setLeaveBlocked({ next: 'quit', error: unsavedText() });
        return ok;
      }),
    [settle, unsavedText],
  );

  const leave = useCallback(
    async (next: Route | 'quit', force = false) => {
      setLeaveBlocked(null);
      if (next === 'quit') {
        if (force || (await settle())) return void quitNow().catch(() => undefined);
        return setLeaveBlocked({ next, error: unsavedText() });
      }
      const moved = await navigate(next, force ? { force: true } : undefined);
      if (!moved && !force) setLeaveBlocked({ next, error: unsavedText() });
    },
    [navigate, settle, unsavedText],
  );
  const stay = useCallback(() => {
    if (leaveBlocked?.next === 'quit') void cancelQuit().catch(() => undefined);
    setLeaveBlocked(null);
  }, [leaveBlocked]);
  const goBack = () => void leave({ name: 'welcome' });
  const goSettings = () => void leave({ name: 'settings', from: { name: 'editor', project: latest(), path } });

  // ---- keyboard
  const keyState = useRef({ selectedIdx, markInMs, markOutMs, playing });
  keyState.current = { selectedIdx, markInMs, markOutMs, playing };
  const keyOps = useRef({ undo, redo, zoom, zoomReset, splitAtPlayhead, removeClip, markIn, markOut, playback, flush });
  keyOps.current = { undo, redo, zoom, zoomReset, splitAtPlayhead, removeClip, markIn, markOut, playback, flush };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isModalOpen()) return;
      const t = e.target as HTMLElement | null;
      const inControl = !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable);
      const k = keyOps.current;
      const s = keyState.current;
      if (e.ctrlKey || e.metaKey) {
        // A text field keeps its own undo and selection keys; a slider, box or list has none,
        // so Ctrl+Z right after a slider drag undoes the drag.
        if (t && takesText(t)) return;
        let done = true;
        if (e.code === 'Equal' || e.key === '+') k.zoom(ZOOM_STEP);
        else if (e.code === 'Minus' || e.key === '-') k.zoom(1 / ZOOM_STEP);
        else if (e.code === 'Digit0') k.zoomReset();
        else if (e.code === 'KeyZ') (e.shiftKey ? k.redo : k.undo)();
        else if (e.code === 'KeyY') k.redo();
        else if (e.code === 'KeyS') void k.flush();
        else done = false;
        if (done) e.preventDefault();
        return;
      }
      if (e.altKey || inControl) return;
      const place = PLAYHEAD_KEYS.find((p) => p.code === e.code);
      if (place) {
        if (scrollsByKeys(t)) return;
        e.preventDefault();
        return k.playback.seek(place.to(k.playback.total));
      }
      switch (e.code) {
        case 'Space':
          e.preventDefault();
          (s.playing ? k.playback.pause : k.playback.play)();
          return;
        case 'ArrowLeft':
          e.preventDefault();
          return k.playback.stepFrame(-1);
        case 'ArrowRight':
          e.preventDefault();
          return k.playback.stepFrame(1);
        case 'KeyI':
          e.preventDefault();
          return k.markIn();
        case 'KeyO':
          e.preventDefault();
          return k.markOut();
        case 'KeyS':
          e.preventDefault();
          return k.splitAtPlayhead();
        case 'Backspace':
        case 'Delete':
          if (s.selectedIdx != null) {
            e.preventDefault();
            k.removeClip(s.selectedIdx);
          }
          return;
        case 'Escape':
          if (s.selectedIdx != null) setSelectedIdx(null);
          else if (s.markInMs != null || s.markOutMs != null) {
            setMarkInMs(null);
            setMarkOutMs(null);
          }
          return;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // ---- children
  const track = project.timeline.video_track;
  const validSelected = selectedIdx != null && selectedIdx < track.length ? selectedIdx : null;
  const validFx = selectedFxIdx != null && selectedFxIdx < project.timeline.fx_track.length ? selectedFxIdx : null;
  const onSelectFx = useCallback((i: number | null) => {
    setSelectedFxIdx(i);
    if (i != null) setActiveTab('text');
  }, []);
  const onOpenInspector = useCallback((i: number) => {
    setSelectedIdx(i);
    setActiveTab('inspector');
  }, []);
  const onAddFxFromTimeline = useCallback(
    (kind: string) => {
      addFx(kind);
      setActiveTab('text');
    },
    [addFx],
  );
  const onRemoveSelected = useCallback(() => {
    if (keyState.current.selectedIdx != null) removeClip(keyState.current.selectedIdx);
  }, [removeClip]);
  const ev = project.event;
  const eventLine = `${ev.type} · ${ev.date} · ${ev.couple_or_principals.join(' + ')}`;
  const hasClips = track.length > 0;
  const currentMusic = project.timeline.music_track[0] ?? null;
  const timelineProps = useMemo(
    () => ({ onSelect: setSelectedIdx }),
    [],
  );

  // The pool does not change while a drag re-renders the screen once a frame.
  const pool = project.media_pool;
  const importing = importCount > 0;
  const poolPanel = useMemo(
    () => (
      <Region id="pool">
        <SidePanel side="left">
          <MediaPool
            items={pool}
            projectPath={path}
            busy={importing}
            status={importStatus}
            dropActive={fileDropActive}
            onImport={importPaths}
            onDouble={tileDouble}
            onStartDrag={startTileDrag}
          />
        </SidePanel>
      </Region>
    ),
    [pool, path, importing, importStatus, fileDropActive, importPaths, tileDouble, startTileDrag],
  );

  return (
    <div data-testid="editor" style={{ display: 'flex', flexDirection: 'column', height: '100%', background: 'var(--bg)', minHeight: 0 }}>
      <header style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '10px 16px', borderBottom: '1px solid var(--hairline)', background: 'var(--surface)', minHeight: 56, flexShrink: 0 }}>
        <button type="button" aria-label="Back to projects" title="Back to projects · autosave keeps this project safe" onClick={goBack} style={{ padding: 0, display: 'flex' }}>
          <Logo size={28} />
        </button>
        <div style={{ display: 'flex', flexDirection: 'column', lineHeight: 1.2, minWidth: 0 }}>
          <span data-testid="editor-project-name" title={path} style={{ fontWeight: 600, fontSize: 14 }}>{project.name}</span>
          <span data-testid="editor-event-line" style={{ fontSize: 11, color: 'var(--ink-faint)' }}>{eventLine}</span>
          <span data-testid="editor-project-path" hidden>{path}</span>
        </div>
        <div style={{ flex: 1 }} />
        <AutosaveIndicator controller={autosave} onRetry={flush} />
        <AutoRebuildButton project={project} onRunning={onRebuildRunning} onRebuilt={onRebuilt} />
        <EditorButton
          variant="primary"
          testId="export"
          disabled={!hasClips || renderOpen}
          title={hasClips ? 'Render this project to a video file on this machine' : 'Add at least one clip to the timeline'}
          onClick={() => hasClips && setRenderOpen(true)}
        >
          Export…
        </EditorButton>
        <EditorButton variant="ghost" title="Account · hardware encoder · cache paths" onClick={goSettings}>
          Settings
        </EditorButton>
      </header>
      <div style={{ flex: 1, minHeight: 0, display: 'grid', gridTemplateColumns: '260px 1fr 340px' }}>
        {poolPanel}
        <div style={{ display: 'flex', flexDirection: 'column', minHeight: 0, minWidth: 0 }}>
          <div style={{ position: 'relative', display: 'flex', flexDirection: 'column', flex: '1 1 auto', minHeight: 0 }}>
            <PreviewPlayer project={shown} projectPath={path} playhead={playhead} playing={playing} registry={registry} trim={trim} />
          </div>
          <TransportBar
            playing={playing}
            playhead={playhead}
            totalMs={total}
            markInMs={markInMs}
            markOutMs={markOutMs}
            selectedIdx={validSelected}
            canUndo={history.canUndo}
            canRedo={history.canRedo}
            onPlay={playback.play}
            onPause={playback.pause}
            onStop={playback.stop}
            onStepFrame={playback.stepFrame}
            onMarkIn={markIn}
            onMarkOut={markOut}
            onClearMarks={clearMarks}
            onLiftMarks={liftMarks}
            onRemoveSelected={onRemoveSelected}
            onSplitAtPlayhead={splitAtPlayhead}
            onUndo={undo}
            onRedo={redo}
          />
          <TimelinePanel
            project={project}
            selectedIdx={validSelected}
            pxPerSec={pxPerSec}
            playhead={playhead}
            playing={playing}
            markInMs={markInMs}
            markOutMs={markOutMs}
            dropHoverKind={dragManager.drag?.hoverKind ?? null}
            onSelect={timelineProps.onSelect}
            onUpdateClip={updateClip}
            onReorder={reorderClip}
            onZoom={zoom}
            onZoomReset={zoomReset}
            selectedFxIdx={validFx}
            onSelectFx={onSelectFx}
            onAddFx={onAddFxFromTimeline}
            onUpdateFx={updateFx}
            onSeek={playback.seek}
            onOpenInspector={onOpenInspector}
            onDraft={onDraft}
          />
        </div>
        <Region id="panels">
        <SidePanel side="right">
          <div role="tablist" style={{ display: 'grid', gridTemplateColumns: 'repeat(4, 1fr)', borderBottom: '1px solid var(--hairline)' }}>
            {TABS.map((t) => {
              const on = t.id === activeTab;
              return (
                <button
                  key={t.id}
                  type="button"
                  role="tab"
                  aria-selected={on}
                  title={t.tip}
                  onClick={() => setActiveTab(t.id)}
                  style={{ padding: '10px 8px', fontSize: 11, letterSpacing: '0.08em', fontWeight: 600, textTransform: 'uppercase', color: on ? 'var(--ink)' : 'var(--ink-faint)', background: on ? 'rgba(255,255,255,0.04)' : 'none', borderBottom: on ? '2px solid var(--peach)' : '2px solid transparent' }}
                >
                  {t.id}
                </button>
              );
            })}
          </div>
          <div style={{ flex: 1, minHeight: 0, overflowY: 'auto' }}>
            {activeTab === 'inspector' ? <ClipInspector project={shown} selectedClipIdx={validSelected} onUpdateClip={updateClip} /> : null}
            {activeTab === 'text' ? (
              <TextPanel project={shown} totalMs={total} selectedFxIdx={validFx} onSelect={setSelectedFxIdx} onAddFx={addFx} onUpdateFx={updateFx} onRemoveFx={removeFx} />
            ) : null}
            {activeTab === 'music' ? <MusicPanel onAddBed={(b) => setMusicBed(b.id)} onStartDrag={startBedDrag} currentMusic={currentMusic} onUpdateMusic={updateMusic} eventId={null} previewNote={musicNote} mediaPool={shown.media_pool} /> : null}
            {activeTab === 'stats' ? <StatsPanel project={shown} totalMs={total} /> : null}
          </div>
        </SidePanel>
        </Region>
      </div>
      <MusicPreview project={project} playhead={playhead} playing={playing} onStatus={setMusicNote} />
      {renderOpen ? <RenderDialog project={project} onClose={() => setRenderOpen(false)} /> : null}
      {dragManager.drag ? <DragLabel drag={dragManager.drag} /> : null}
      {rebuilding ? <div aria-hidden style={{ position: 'fixed', inset: 0, zIndex: 150, cursor: 'progress' }} /> : null}
      {leaveBlocked ? (
        <Modal onClose={stay} labelledBy="leave-title">
          <h2 id="leave-title" style={{ fontSize: 16, marginBottom: 8 }}>This project isn't saved</h2>
          <p style={{ fontSize: 13, color: '#ff5d5d', whiteSpace: 'pre-wrap', margin: '0 0 16px' }}>{leaveBlocked.error}</p>
          <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
            <EditorButton variant="ghost" onClick={stay}>Cancel</EditorButton>
            <EditorButton variant="ghost" onClick={() => void leave(leaveBlocked.next, true)}>Leave without saving</EditorButton>
            <EditorButton variant="primary" onClick={() => void leave(leaveBlocked.next)}>Retry</EditorButton>
          </div>
        </Modal>
      ) : null}
    </div>
  );
}

function AutosaveIndicator({ controller, onRetry }: { controller: AutosaveController; onRetry: () => void }) {
  const s = useAutosaveState(controller);
  return <SaveIndicator saving={s.saving} savedAt={s.savedAt} error={s.error} onRetry={onRetry} />;
}
