import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { unsavedProjectText } from './unsavedText';
import type { Navigate } from '../navigation';
import type { Route } from '../routes';
import type { AudioBed, MediaPoolItem, Project } from '../types';
import { Modal } from '../ui/Modal';
import { Logo } from '../ui/brand';
import { DragLabel, useDragManager } from './drag/useDragManager';
import { RenderDialog } from './export/RenderDialog';
import { ClipInspector } from './inspector/ClipInspector';
import { MediaPool } from './media/MediaPool';
import { mediaDisplayName } from './model/names';
import { MusicPanel } from './music/MusicPanel';
import { MusicPreview } from './music/MusicPreview';
import { EditorButton, SidePanel } from './parts';
import { PreviewPlayer } from './preview/PreviewPlayer';
import { createVideoRegistry } from './model/videoRegistry';
import type { VideoRegistry } from './model/videoRegistry';
import { trimFrame } from './preview/trimFrame';
import { AutoRebuildButton } from './rebuild/AutoRebuildButton';
import { Region } from './profiling';
import { SaveIndicator } from './SaveIndicator';
import { StatsPanel } from './stats/StatsPanel';
import { TextPanel } from './text/TextPanel';
import { withDraft } from './model/draft';
import type { Draft } from './model/draft';
import { TimelinePanel } from './timeline/TimelinePanel';
import { createPlayheadStore, DEFAULT_PX_PER_SEC, zoomBy } from './transport/clock';
import { TransportBar } from './transport/TransportBar';
import { ZoomControl } from './transport/ZoomControl';
import { usePlayback } from './transport/usePlayback';
import { useAutosaveController, useAutosaveState } from './useAutosave';
import { AUTOSAVE_DELAY_MS } from './model/autosave';
import type { AutosaveController } from './model/autosave';
import { useUndoHistory } from './useUndoHistory';
import { knownFontCatalog, newTextFace } from './text/fontCatalog';
import type { Tab } from './actions';
import { useActionRun } from './hooks/useActionRun';
import { useEditorKeys } from './hooks/useEditorKeys';
import { useEditorLeaveGuard } from './hooks/useLeaveGuard';
import { useImportFlow } from './hooks/useImportFlow';
import { useRebuildLock } from './hooks/useRebuildLock';
import { selectionIn } from './model/selection';
import { TypingStepsContext } from './fields/fieldUndo';
import type { TypingSteps } from './fields/fieldUndo';
import { TEXT_KINDS } from './model/vocabulary';

export type { Tab };
const TABS: { id: Tab; tip: string }[] = [
  { id: 'inspector', tip: 'Edit the selected clip — filter, transition, in/out points' },
  { id: 'text', tip: `Add ${TEXT_KINDS.map((k) => k.plural).join(', ').replace(/, ([^,]*)$/, ', and $1')} on the text track` },
  { id: 'music', tip: 'Drag a music bed onto the timeline music track' },
  { id: 'stats', tip: 'Project stats and keyboard shortcuts' },
];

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
  const latest = history.latest;
  // Back from a screen left without saving: the file lacks what the editor holds.
  const [openedUnsaved] = useState(() => route.unsaved === true);
  const autosave = useAutosaveController(project, path, AUTOSAVE_DELAY_MS, openedUnsaved);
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

  const [activeTab, setActiveTab] = useState<Tab>('inspector');
  const [renderOpen, setRenderOpen] = useState(false);
  const [pxPerSec, setPxPerSec] = useState(DEFAULT_PX_PER_SEC);
  const rebuild = useRebuildLock();
  const { locked, settled: rebuildSettled } = rebuild;
  const { run, env, chosen, marks, keepIfThere } = useActionRun(history, locked);
  const shownSelection = selectionIn(project, chosen);

  // Undo and redo keep the chosen clip selected where it is still on its track (the selection
  // follows the clip, not its index); one that has left it is let go.
  const stepHistory = useCallback(
    (step: () => boolean): boolean => {
      if (locked()) return false;
      const stepped = step();
      if (stepped) keepIfThere();
      return stepped;
    },
    [locked, keepIfThere],
  );
  const { undo: undoHistory, redo: redoHistory } = history;
  // A text field's undo keys step the project's history over the runs typed into it.
  const typingSteps = useMemo<TypingSteps>(
    () => ({
      undo: (field) => stepHistory(() => undoHistory(field)),
      redo: (field) => stepHistory(() => redoHistory(field)),
    }),
    [stepHistory, undoHistory, redoHistory],
  );

  // ---- leaving and quitting: never before the project is on disk
  const flush = useCallback(() => autosave.flush(latest()), [autosave, latest]);

  // ---- every edit: one row of the action table, run by name
  env.current = {
    playheadMs: () => playhead.get(),
    totalMs: total,
    playing,
    textFace: () => newTextFace(knownFontCatalog()),
    play: playback.play,
    pause: playback.pause,
    stop: playback.stop,
    seek: playback.seek,
    stepFrame: playback.stepFrame,
    zoom: (f) => setPxPerSec((v) => zoomBy(v, f)),
    zoomReset: () => setPxPerSec(DEFAULT_PX_PER_SEC),
    undo: () => void stepHistory(() => undoHistory()),
    redo: () => void stepHistory(() => redoHistory()),
    save: () => void flush(),
    showTab: setActiveTab,
  };
  useEditorKeys(run);

  // ---- import
  const addItems = useCallback((items: MediaPoolItem[]) => void run('addPoolItems', { items }), [run]);
  const { importPaths, importing, importStatus, fileDropActive, importsSettled } = useImportFlow({
    path,
    notice: route.notice,
    addItems,
    rebuildSettled,
  });

  // ---- in-app drag
  const dragManager = useDragManager();
  const { register, startDrag } = dragManager;
  useEffect(() => {
    const kindOf = (id: string) => latest().media_pool.find((m) => m.id === id)?.kind;
    const offs = [
      register('media', 'video-track', (mediaId) => void run('useMedia', { mediaId }), (id) => kindOf(id) !== undefined),
      register('media', 'music-track', (mediaId) => void run('setMusicFromMedia', { mediaId }), (id) => kindOf(id) === 'audio'),
      register('bed', 'music-track', (bedId) => void run('setMusicBed', { bedId })),
    ];
    return () => offs.forEach((o) => o());
  }, [register, run, latest]);
  const startTileDrag = useCallback((item: MediaPoolItem, e: ReactMouseEvent) => startDrag('media', item.id, mediaDisplayName(item), e), [startDrag]);
  const startBedDrag = useCallback((bed: AudioBed, e: ReactMouseEvent) => startDrag('bed', bed.id, `♫ ${bed.name}`, e), [startDrag]);

  // ---- rebuild
  const onRebuilt = useCallback((next: Project) => void run('replaceProject', { project: next }), [run]);

  const settle = useCallback(async (): Promise<boolean> => {
    await rebuildSettled();
    await importsSettled();
    return flush();
  }, [flush, rebuildSettled, importsSettled]);
  const unsavedText = useCallback(() => unsavedProjectText(autosave.state.error, autosave.state.errorKind, latest().name, path), [autosave, latest, path]);
  const { leaveBlocked, leave, stay } = useEditorLeaveGuard({ navigate, settle, unsavedText });
  const goBack = () => void leave({ name: 'welcome' });
  const goSettings = () => {
    const back: Route = { name: 'editor', project: latest(), path };
    if (autosave.changed) back.unsaved = true;
    void leave({ name: 'settings', from: back });
  };

  // ---- children
  const track = project.timeline.video_track;
  const validSelected = shownSelection.clip;
  const validFx = shownSelection.fx;
  const markInMs = marks.inMs;
  const markOutMs = marks.outMs;
  const ev = project.event;
  const eventLine = `${ev.type} · ${ev.date} · ${ev.couple_or_principals.join(' + ')}`;
  const hasClips = track.length > 0;
  const currentMusic = project.timeline.music_track[0] ?? null;

  // The pool does not change while a drag re-renders the screen once a frame.
  const pool = project.media_pool;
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
            run={run}
            onStartDrag={startTileDrag}
          />
        </SidePanel>
      </Region>
    ),
    [pool, path, importing, importStatus, fileDropActive, importPaths, run, startTileDrag],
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
        <AutoRebuildButton project={project} onRunning={rebuild.onRunning} onRebuilt={onRebuilt} />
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
          {/* The preview keeps some height when the timeline grows for its text lanes. */}
          <div style={{ position: 'relative', display: 'flex', flexDirection: 'column', flex: '1 1 auto', minHeight: 120 }}>
            <PreviewPlayer project={shown} projectPath={path} playhead={playhead} playing={playing} registry={registry} trim={trim} />
          </div>
          <TransportBar
            playing={playing}
            playhead={playhead}
            totalMs={total}
            markInMs={markInMs}
            markOutMs={markOutMs}
            // Its remove button removes what looks selected, a clip or a caption, as Delete does.
            selectedIdx={validSelected ?? validFx}
            canUndo={history.canUndo}
            canRedo={history.canRedo}
            run={run}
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
            selectedFxIdx={validFx}
            run={run}
            onDraft={onDraft}
            zoomControl={<ZoomControl pxPerSec={pxPerSec} run={run} />}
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
            {activeTab === 'inspector' ? <ClipInspector project={shown} selectedClipIdx={validSelected} run={run} /> : null}
            {activeTab === 'text' ? (
              <TypingStepsContext.Provider value={typingSteps}>
                <TextPanel project={shown} totalMs={total} selectedFxIdx={validFx} run={run} />
              </TypingStepsContext.Provider>
            ) : null}
            {activeTab === 'music' ? <MusicPanel run={run} onStartDrag={startBedDrag} currentMusic={currentMusic} eventId={null} previewNote={musicNote} mediaPool={shown.media_pool} /> : null}
            {activeTab === 'stats' ? <StatsPanel project={shown} totalMs={total} /> : null}
          </div>
        </SidePanel>
        </Region>
      </div>
      <MusicPreview project={project} playhead={playhead} playing={playing} onStatus={setMusicNote} />
      {renderOpen ? <RenderDialog project={project} onClose={() => setRenderOpen(false)} /> : null}
      {dragManager.drag ? <DragLabel drag={dragManager.drag} /> : null}
      {rebuild.rebuilding ? <div aria-hidden style={{ position: 'fixed', inset: 0, zIndex: 150, cursor: 'progress' }} /> : null}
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
