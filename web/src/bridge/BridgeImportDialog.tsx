import { useCallback, useEffect, useRef, useState } from 'react';
import type { CSSProperties, ReactNode } from 'react';
import { appApi } from '../api/client';
import { openDialog } from '../host';
import { useUser } from '../session/UserProvider';
import type { BridgeManifest } from '../types';
import { Button } from '../ui/Button';
import { FormField } from '../ui/FormField';
import { Modal } from '../ui/Modal';
import { errorText } from '../ui/messages';
import { BridgeManifestSummary, skippedText } from './BridgeManifestSummary';
import { BridgePullProgress } from './BridgePullProgress';
import { pullStore, usePullStore } from './pullStore';
import type { TransferRateOptions } from './useTransferRate';

export interface BridgeImportDialogProps {
  onClose: () => void;
  /** Opens the project file the pull wrote; a rejection is shown in the dialog. */
  onImported: (projectPath: string) => Promise<void> | void;
  /** For tests: the transfer-rate clock. */
  rateOptions?: TransferRateOptions;
}

export type Mode = 'folder' | 'event';

interface Ready {
  kind: 'ready';
  manifest: BridgeManifest;
  projectDir: string;
  projectName: string;
}

export type Phase =
  | { kind: 'idle' }
  | { kind: 'fetching' }
  | Ready
  | { kind: 'done'; projectPath: string; assetsDownloaded: number; inPlace: boolean; skipped: readonly string[]; opening: boolean; openError: string | null }
  | { kind: 'error'; message: string; back: Ready | null };

export const DEFAULT_EVENT_ID = 'evt_demo_2026_06_17';
const SUCCESS = '#7fd49b';
const DANGER = '#ff5d5d';

const isAbsolute = (path: string) => path.startsWith('/');

/** A package whose every item names a file of this machine: nothing is downloaded. */
export const usesFilesInPlace = (m: BridgeManifest) =>
  m.assets.length + m.beds.length > 0 && [...m.assets, ...m.beds].every((x) => !!x.local_path);

function hostOf(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    return new URL(url).host || null;
  } catch {
    return null;
  }
}

const inputStyle: CSSProperties = { width: '100%', boxSizing: 'border-box' };
const mono: CSSProperties = { fontFamily: 'ui-monospace, SFMono-Regular, Menlo, monospace', fontSize: 12 };

function Row({ children, style }: { children: ReactNode; style?: CSSProperties }) {
  return <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, flexWrap: 'wrap', ...style }}>{children}</div>;
}

function ModeToggle({ mode, disabled, onChange }: { mode: Mode; disabled: boolean; onChange: (m: Mode) => void }) {
  const item = (m: Mode, label: string, title: string) => {
    const on = mode === m;
    return (
      <button
        type="button"
        title={title}
        aria-pressed={on}
        disabled={disabled}
        onClick={() => onChange(m)}
        style={{
          padding: '8px 14px',
          borderRadius: 9999,
          fontSize: 12,
          fontWeight: 600,
          border: 'none',
          background: on ? 'var(--brand-grad)' : 'transparent',
          color: on ? '#1a0e0a' : 'var(--ink-muted)',
          cursor: disabled ? 'not-allowed' : 'pointer',
          opacity: disabled ? 0.6 : 1,
        }}
      >
        {label}
      </button>
    );
  };
  return (
    <div
      role="group"
      aria-label="Import from"
      style={{
        display: 'grid',
        gridTemplateColumns: '1fr 1fr',
        gap: 6,
        padding: 4,
        background: 'rgba(255,255,255,0.03)',
        border: '1px solid var(--hairline)',
        borderRadius: 9999,
        marginBottom: 18,
      }}
    >
      {item('folder', 'Local folder', 'Real files on this machine')}
      {item('event', 'Mobile event', 'Pulls from the backend (dev: simulated)')}
    </div>
  );
}

/** The dialog that turns a mobile event or a local folder into a new project. */
export function BridgeImportDialog({ onClose, onImported, rateOptions }: BridgeImportDialogProps) {
  const { session } = useUser();
  const [mode, setMode] = useState<Mode>('folder');
  const [eventId, setEventId] = useState(DEFAULT_EVENT_ID);
  const [folder, setFolder] = useState('');
  const [phase, setPhase] = useState<Phase>({ kind: 'idle' });
  const phaseRef = useRef(phase);
  phaseRef.current = phase;
  const alive = useRef(true);
  // Each fetch has its number: an answer for an earlier one (or after closing) is dropped.
  const fetchSeq = useRef(0);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const input = mode === 'folder' ? folder : eventId;
  const trimmed = input.trim();
  const fetching = phase.kind === 'fetching';
  const folderRelative = mode === 'folder' && trimmed !== '' && !isAbsolute(trimmed);

  // Focus the mode's input when the dialog opens, on a mode change and on return to "idle".
  useEffect(() => {
    if (phase.kind === 'idle') inputRef.current?.focus();
  }, [mode, phase.kind]);

  const scanOrFetch = useCallback(async () => {
    if (phaseRef.current.kind !== 'idle' || trimmed === '' || folderRelative) return;
    const seq = ++fetchSeq.current;
    const live = () => alive.current && seq === fetchSeq.current;
    setPhase({ kind: 'fetching' });
    try {
      const manifest =
        mode === 'folder' ? await appApi.bridgeScanLocalFolder(trimmed) : await appApi.bridgeFetchManifest(trimmed);
      if (!live()) return;
      const name =
        manifest.event?.name ||
        (mode === 'folder' ? `Bridge — ${folder}` : `Bridge import — ${eventId}`);
      const dir = await appApi.bridgeDefaultProjectDir(name);
      if (!live()) return;
      setPhase({ kind: 'ready', manifest, projectDir: dir, projectName: name });
    } catch (e) {
      if (live()) setPhase({ kind: 'error', message: errorText(e), back: null });
    }
  }, [trimmed, folderRelative, mode, folder, eventId]);

  const choose = async (apply: (path: string) => void) => {
    try {
      const picked = await openDialog({ directory: true, multiple: false });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (alive.current && typeof path === 'string' && path !== '') apply(path);
    } catch (e) {
      if (alive.current) setPhase({ kind: 'error', message: errorText(e), back: phaseRef.current.kind === 'ready' ? (phaseRef.current as Ready) : null });
    }
  };

  // The pull itself belongs to the page: closing the dialog leaves it running, and the dialog
  // opened again shows it.
  const store = usePullStore();
  const pull = (ready: Ready) => {
    if (phaseRef.current.kind !== 'ready') return;
    pullStore.start({ manifest: ready.manifest, projectDir: ready.projectDir, projectName: ready.projectName });
  };
  useEffect(() => {
    if (!store.ended) return;
    const end = pullStore.take();
    if (!end) return;
    const from: Ready = { kind: 'ready', ...end.from };
    if (end.kind === 'done')
      setPhase({
        kind: 'done',
        projectPath: end.projectPath,
        assetsDownloaded: end.assetsDownloaded,
        inPlace: usesFilesInPlace(end.from.manifest),
        skipped: end.from.manifest.skipped ?? [],
        opening: false,
        openError: null,
      });
    else setPhase({ kind: 'error', message: end.message, back: from });
  }, [store.ended]);

  const open = async () => {
    const done = phaseRef.current;
    if (done.kind !== 'done' || done.opening) return;
    setPhase({ ...done, opening: true, openError: null });
    try {
      await onImported(done.projectPath);
      if (alive.current) setPhase({ ...done, opening: false, openError: null });
    } catch (e) {
      if (alive.current) setPhase({ ...done, opening: false, openError: errorText(e) });
    }
  };

  const close = () => {
    fetchSeq.current++;
    onClose();
  };

  let body: ReactNode;
  if (store.running) {
    body = (
      <>
        <BridgePullProgress pull={store.running.pull} rateOptions={rateOptions} />
        <Row style={{ marginTop: 16, alignItems: 'center' }}>
          <span style={{ fontSize: 12, color: 'var(--ink-faint)', marginRight: 'auto' }}>
            The import goes on when you close this; Home tells you when it is done.
          </span>
          <Button variant="secondary" onClick={() => pullStore.cancel()}>
            Cancel import
          </Button>
          <Button variant="ghost" onClick={close}>
            Close
          </Button>
        </Row>
      </>
    );
  } else if (phase.kind === 'idle' || phase.kind === 'fetching') {
    body = (
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void scanOrFetch();
        }}
      >
        <ModeToggle
          mode={mode}
          disabled={fetching}
          onChange={(m) => {
            setMode(m);
          }}
        />
        {mode === 'folder' ? (
          <>
            <p style={{ fontSize: 13, color: 'var(--ink-muted)', lineHeight: 1.55, margin: '0 0 16px' }}>
              Point Bridge at a folder on this machine — SD-card dump, mobile-app export, anything. Files are probed via
              ffprobe and referenced in place; no copy, no placeholder. The resulting project plays back the real footage
              immediately.
            </p>
            <FormField label="Event folder">
              <div style={{ display: 'flex', gap: 8 }}>
                <input
                  ref={inputRef}
                  value={folder}
                  disabled={fetching}
                  placeholder="/path/to/event-folder"
                  spellCheck={false}
                  onChange={(e) => setFolder(e.target.value)}
                  style={{ ...inputStyle, ...mono, flex: 1 }}
                />
                <Button variant="secondary" size="sm" disabled={fetching} onClick={() => void choose(setFolder)}>
                  Choose…
                </Button>
              </div>
            </FormField>
            {folderRelative ? (
              <div style={{ fontSize: 12, color: DANGER, marginTop: -6 }}>
                Give the folder's full path, starting with "/".
              </div>
            ) : null}
          </>
        ) : (
          <>
            <p style={{ fontSize: 13, color: 'var(--ink-muted)', lineHeight: 1.55, margin: '0 0 12px' }}>
              Pull every clip, photo, and music bed the mobile app captured for an event into a fresh project.
              Time-bounded signed URLs from the backend; downloaded to local storage.
            </p>
            <div
              style={{
                padding: '10px 12px',
                border: '1px solid rgba(232,184,107,0.4)',
                background: 'rgba(232,184,107,0.08)',
                color: 'var(--gold)',
                borderRadius: 10,
                fontSize: 12,
                lineHeight: 1.5,
                marginBottom: 12,
              }}
            >
              <b>Heads up:</b> event packages come from the backend at{' '}
              <code>{hostOf(session?.api_base) ?? 'your backend'}</code>. Unless your account collaborates on the event
              there, an event code returns an error. Use <b>Local folder</b> above to import real media, or enter{' '}
              <code>demo</code> to see a labelled placeholder.
            </div>
            <FormField label="Event ID">
              <input
                ref={inputRef}
                value={eventId}
                disabled={fetching}
                placeholder="evt_2026_06_17_tomas_ilse"
                spellCheck={false}
                onChange={(e) => setEventId(e.target.value)}
                style={inputStyle}
              />
            </FormField>
          </>
        )}
        <Row style={{ marginTop: 20 }}>
          <Button variant="ghost" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" disabled={fetching || trimmed === '' || folderRelative}>
            {fetching ? 'Scanning…' : mode === 'folder' ? 'Scan folder' : 'Fetch manifest'}
          </Button>
        </Row>
      </form>
    );
  } else if (phase.kind === 'ready') {
    const dirBlank = phase.projectDir.trim() === '';
    const dirRelative = !dirBlank && !isAbsolute(phase.projectDir.trim());
    const nameBlank = phase.projectName.trim() === '';
    // A package with nothing in it would make an empty project: there is nothing to create.
    const nothing = phase.manifest.assets.length === 0 && phase.manifest.beds.length === 0;
    body = (
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (!dirBlank && !dirRelative && !nameBlank && !nothing) void pull(phase);
        }}
      >
        <BridgeManifestSummary manifest={phase.manifest} />
        {nothing ? (
          <div data-testid="bridge-nothing" style={{ fontSize: 12, color: DANGER, marginTop: -6, marginBottom: 10 }}>
            {phase.manifest.skipped?.length
              ? `Nothing in “${phase.manifest.event.name}” can be imported: none of its files can be read as a photo, video or audio file.`
              : `“${phase.manifest.event.name}” holds no clips, photos or music beds, so there is nothing to download.`}
          </div>
        ) : null}
        <FormField label="Save into folder">
          <div style={{ display: 'flex', gap: 8 }}>
            <input
              value={phase.projectDir}
              spellCheck={false}
              onChange={(e) => setPhase({ ...phase, projectDir: e.target.value })}
              style={{ ...inputStyle, ...mono, flex: 1 }}
            />
            <Button
              variant="secondary"
              size="sm"
              onClick={() =>
                void choose((p) =>
                  setPhase((ph) => (ph.kind === 'ready' ? { ...ph, projectDir: p } : ph)),
                )
              }
            >
              Choose…
            </Button>
          </div>
        </FormField>
        {dirRelative ? (
          <div style={{ fontSize: 12, color: DANGER, marginTop: -6, marginBottom: 10 }}>
            Give the folder's full path, starting with "/".
          </div>
        ) : null}
        <FormField label="Project name">
          <input
            value={phase.projectName}
            onChange={(e) => setPhase({ ...phase, projectName: e.target.value })}
            style={inputStyle}
          />
        </FormField>
        <Row>
          <Button variant="ghost" onClick={() => setPhase({ kind: 'idle' })}>
            Back
          </Button>
          <Button type="submit" disabled={dirBlank || dirRelative || nameBlank || nothing}>
            Download &amp; Create Project
          </Button>
        </Row>
      </form>
    );
  } else if (phase.kind === 'done') {
    const { projectPath, assetsDownloaded, inPlace, skipped } = phase;
    body = (
      <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
        <div style={{ fontSize: 13, color: SUCCESS }}>
          ✓ {assetsDownloaded} {inPlace ? 'files imported' : 'assets downloaded'}
          {skipped.length > 0 ? ` · ${skippedText(skipped)}` : null}
        </div>
        <div data-testid="bridge-project-path" style={{ ...mono, color: 'var(--ink-muted)', wordBreak: 'break-all', userSelect: 'text' }}>
          {projectPath}
        </div>
        {phase.openError !== null ? (
          <div role="alert" style={{ fontSize: 13, color: DANGER, whiteSpace: 'pre-wrap', lineHeight: 1.5 }}>
            {phase.openError}
          </div>
        ) : null}
        <Row style={{ marginTop: 8 }}>
          <Button variant="ghost" onClick={close}>
            Close
          </Button>
          <Button autoFocus disabled={phase.opening} onClick={() => void open()}>
            Open Project
          </Button>
        </Row>
      </div>
    );
  } else {
    const { back } = phase;
    body = (
      <div>
        <div role="alert" style={{ fontSize: 13, color: DANGER, marginBottom: 12, whiteSpace: 'pre-wrap', lineHeight: 1.5 }}>
          {phase.message}
        </div>
        <Row>
          <Button variant="ghost" onClick={close}>
            Close
          </Button>
          {back !== null ? (
            <Button variant="secondary" onClick={() => setPhase(back)}>
              Back
            </Button>
          ) : null}
          {mode === 'event' ? (
            <Button
              variant="secondary"
              onClick={() => {
                setMode('folder');
                setPhase({ kind: 'idle' });
              }}
            >
              Switch to Local folder
            </Button>
          ) : null}
          <Button autoFocus onClick={() => setPhase({ kind: 'idle' })}>
            Try again
          </Button>
        </Row>
      </div>
    );
  }

  return (
    <Modal
      onClose={close}
      labelledBy="bridge-import-title"
      width={620}
      panelStyle={{ maxHeight: '85vh', overflowY: 'auto' }}
    >
      <div style={{ fontSize: 12, textTransform: 'uppercase', letterSpacing: '0.08em', color: 'var(--ink-faint)' }}>
        Vorn Bridge
      </div>
      <h2
        id="bridge-import-title"
        style={{ fontFamily: "'Playfair Display', serif", fontStyle: 'italic', fontSize: 26, fontWeight: 500, margin: '4px 0 18px' }}
      >
        Import from a mobile event.
      </h2>
      {body}
    </Modal>
  );
}
