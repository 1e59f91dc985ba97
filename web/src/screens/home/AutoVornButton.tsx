import { useEffect, useRef, useState } from 'react';
import { appApi } from '../../api/client';
import { openDialog, saveDialog } from '../../host';
import type { Navigate } from '../../navigation';
import type { Project } from '../../types';
import { Button } from '../../ui/Button';
import { Modal } from '../../ui/Modal';
import { collectAutoVornNotices, followImportProgress } from '../../editor/media/progress';
import { ErrorText, errorText } from '../../ui/messages';
import { fileBaseName } from '../../util';
import { localIsoDate, pathList, useAlive, VORN_FILTER } from '../common';

export const AUTO_VORN_NOTICE_MS = 5000;

const MEDIA_FILTER = [
  { name: 'Video & Photo', extensions: ['mp4', 'mov', 'm4v', 'mkv', 'webm', 'jpg', 'jpeg', 'png', 'heic', 'heif'] },
];

export interface AutoVornButtonProps {
  onNavigate: Navigate;
  /** Shows a notice on the home screen for `ms`, or hides it when given null. */
  onNotice: (text: string | null, ms?: number) => void;
  /** Told when a build starts and ends, so the screen can hold its other ways out. */
  onBusyChange?: (busy: boolean) => void;
  disabled?: boolean;
}

interface Unsaved {
  project: Project;
  path: string;
  error: string;
}

/** Picks raw media, has the core build a starter project, saves it and opens it. */
export function AutoVornButton({ onNavigate, onNotice, onBusyChange, disabled }: AutoVornButtonProps) {
  const [busy, setBusy] = useState(false);
  const [unsaved, setUnsaved] = useState<Unsaved | null>(null);
  const [saving, setSaving] = useState(false);
  const alive = useAlive();
  // The build imports the picked files first; the core reports each file as it starts.
  const [progress, setProgress] = useState<string | null>(null);
  const stopProgress = useRef<(() => void) | null>(null);
  useEffect(() => () => stopProgress.current?.(), []);

  useEffect(() => {
    onBusyChange?.(busy || unsaved !== null);
  }, [busy, unsaved, onBusyChange]);

  const fail = (reason: unknown) => {
    if (alive.current) onNotice(`Auto Vorn failed: ${errorText(reason)}`, AUTO_VORN_NOTICE_MS);
  };

  const save = async (project: Project, path: string, notice?: string) => {
    let saved: Project;
    try {
      saved = await appApi.saveProject(path, project);
    } catch (e) {
      // Built but not written: keep it so the user can save it again.
      if (alive.current) setUnsaved({ project, path, error: errorText(e) });
      fail(e);
      return;
    }
    if (!alive.current) return;
    setUnsaved(null);
    await onNavigate({ name: 'editor', project: saved, path, ...(notice ? { notice } : {}) });
  };

  const run = async () => {
    if (busy || disabled) return;
    setBusy(true);
    try {
      const picked = pathList(
        await openDialog({ multiple: true, title: 'Pick raw media for Auto Vorn', filters: MEDIA_FILTER }),
      );
      if (!alive.current || picked.length === 0) return;
      const date = localIsoDate();
      const name = `Auto Vorn · ${date}`;
      const path = await saveDialog({ title: 'Save Auto Vorn project', defaultPath: `${name}.vorn`, filters: VORN_FILTER });
      if (!alive.current || !path) return;
      setProgress('Importing…');
      stopProgress.current = followImportProgress((text) => alive.current && setProgress(text));
      const notices = collectAutoVornNotices();
      const project = await appApi.autoVornBuildProject({
        paths: picked,
        name,
        event_type: 'other',
        event_date: date,
        principals: [],
        project_path: path,
      });
      const said = notices();
      if (!alive.current) return;
      await save(project, path, said.join(' ') || undefined);
    } catch (e) {
      fail(e);
    } finally {
      stopProgress.current?.();
      stopProgress.current = null;
      if (alive.current) {
        setBusy(false);
        setProgress(null);
      }
    }
  };

  const retry = async (pickAnother: boolean) => {
    if (!unsaved || saving) return;
    setSaving(true);
    try {
      let path = unsaved.path;
      if (pickAnother) {
        const chosen = await saveDialog({ title: 'Save Auto Vorn project', defaultPath: fileBaseName(unsaved.path), filters: VORN_FILTER });
        if (!alive.current || !chosen) return;
        path = chosen;
      }
      await save(unsaved.project, path);
    } catch (e) {
      if (alive.current) setUnsaved({ ...unsaved, error: errorText(e) });
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <>
      <Button
        size="lg"
        disabled={busy || disabled}
        onClick={() => void run()}
        title="Pick raw media and let Vorn Studio cut a starter timeline (transitions, music) you can refine."
        style={{
          background: 'linear-gradient(135deg, var(--good, #7fd49b) 0%, #4caf7a 100%)',
          color: '#0a1f15',
          fontWeight: 700,
          border: '1px solid rgba(127, 212, 155, 0.55)',
          boxShadow: '0 6px 20px rgba(127, 212, 155, 0.25)',
        }}
      >
        {busy ? 'Building…' : '✨ Auto Vorn'}
      </Button>
      {progress ? (
        <div role="status" data-testid="auto-vorn-progress" style={{ position: 'fixed', top: 70, left: '50%', transform: 'translateX(-50%)', background: 'rgba(20, 20, 24, 0.94)', color: 'var(--ink)', border: '1px solid var(--hairline)', borderRadius: 10, padding: '8px 14px', fontSize: 12, zIndex: 160, maxWidth: '70%', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
          {progress}
        </div>
      ) : null}
      {unsaved ? (
        <Modal onClose={() => setUnsaved(null)} canClose={!saving} labelledBy="auto-vorn-unsaved-title" width={520}>
          <h2 id="auto-vorn-unsaved-title" style={{ fontFamily: "'Playfair Display', serif", fontStyle: 'italic', fontSize: 22, marginBottom: 10 }}>
            The project was built but not saved
          </h2>
          <p style={{ color: 'var(--ink-muted)', fontSize: 13, margin: '0 0 12px', lineHeight: 1.55 }}>
            Its media are already beside <b style={{ color: 'var(--ink)', wordBreak: 'break-all' }}>{unsaved.path}</b>. Save it
            again, or choose another place.
          </p>
          <ErrorText style={{ marginBottom: 18 }}>{unsaved.error}</ErrorText>
          <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
            <Button variant="ghost" size="sm" disabled={saving} onClick={() => setUnsaved(null)}>
              Discard
            </Button>
            <Button variant="secondary" size="sm" disabled={saving} onClick={() => void retry(true)}>
              Save as…
            </Button>
            <Button size="sm" disabled={saving} onClick={() => void retry(false)}>
              {saving ? 'Saving…' : 'Try again'}
            </Button>
          </div>
        </Modal>
      ) : null}
    </>
  );
}
