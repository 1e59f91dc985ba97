import { memo, useEffect, useRef, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { appApi } from '../../api/client';
import { localFileUrl, openDialog, shell } from '../../host';
import type { MediaPoolItem } from '../../types';
import { mediaDisplayName } from '../model/names';
import { EditorButton, PanelHeading } from '../parts';

export const MEDIA_EXTENSIONS = ['mp4', 'mov', 'mkv', 'm4v', 'avi', 'webm', 'mts', 'm2ts', 'jpg', 'jpeg', 'png', 'heic', 'heif', 'tif', 'tiff', 'webp', 'wav', 'mp3', 'm4a', 'aac', 'flac', 'ogg'];

const pad2 = (n: number) => String(n).padStart(2, '0');

export function formatDuration(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
}

export interface ImportStatus {
  text: string;
  danger: boolean;
}

export interface MediaPoolProps {
  items: MediaPoolItem[];
  projectPath: string;
  busy: boolean;
  status: ImportStatus | null;
  dropActive: boolean;
  onImport: (paths: string[]) => void;
  onDouble: (item: MediaPoolItem) => void;
  onStartDrag: (item: MediaPoolItem, e: ReactMouseEvent) => void;
}

export function MediaPool({ items, projectPath, busy, status, dropActive, onImport, onDouble, onStartDrag }: MediaPoolProps) {
  const missing = useMissingFiles(items);
  const importFiles = async () => {
    const picked = await openDialog({ multiple: true, directory: false, title: 'Import media', filters: [{ name: 'Media', extensions: MEDIA_EXTENSIONS }] }).catch(() => null);
    if (picked == null) return;
    onImport(Array.isArray(picked) ? picked : [picked]);
  };
  const importFolder = async () => {
    const picked = await openDialog({ multiple: false, directory: true, title: 'Import a folder' }).catch(() => null);
    if (typeof picked === 'string') onImport([picked]);
  };
  return (
    <>
      <PanelHeading>Project Media</PanelHeading>
      <div style={{ padding: 12, display: 'flex', flexDirection: 'column', gap: 8 }}>
        <EditorButton variant="primary" onClick={importFiles}>Import files…</EditorButton>
        <EditorButton variant="secondary" onClick={importFolder}>Import folder…</EditorButton>
        <div style={{ fontSize: 11, color: 'var(--ink-faint)', textAlign: 'center' }}>
          or drop files from your file manager · then drag tiles onto the timeline
        </div>
        {busy ? (
          <div role="status" data-testid="import-status" style={{ fontSize: 12, color: 'var(--ink-muted)' }}>{status?.text ?? 'Probing…'}</div>
        ) : status ? (
          <div role="status" data-testid="import-status" style={{ fontSize: 12, color: status.danger ? 'var(--danger, #ff5d5d)' : 'var(--good, #7fd49b)', whiteSpace: 'pre-wrap' }}>
            {status.text}
          </div>
        ) : null}
      </div>
      <div
        data-testid="media-grid"
        style={{
          flex: 1,
          minHeight: 0,
          overflowY: 'auto',
          padding: 12,
          display: 'grid',
          gridTemplateColumns: '1fr 1fr',
          gap: 8,
          // Rows as tall as their tiles: with auto rows the clipped tiles would be squeezed to fit
          // the panel's height once the pool outgrows it.
          gridAutoRows: 'max-content',
          alignContent: 'start',
          outline: dropActive ? '2px dashed var(--peach)' : 'none',
          outlineOffset: -6,
          background: dropActive ? 'rgba(255,122,89,0.06)' : 'transparent',
          transition: 'background 0.12s',
        }}
      >
        {items.length === 0 ? (
          <div style={{ gridColumn: '1 / -1', color: 'var(--ink-faint)', fontSize: 12, textAlign: 'center', padding: '32px 12px', border: '1px dashed var(--hairline)', borderRadius: 12 }}>
            No media yet. Use Import to begin.
          </div>
        ) : (
          items.map((item) => (
            <MediaTile key={item.id} item={item} projectPath={projectPath} missing={missing.has(item.path)} onDouble={onDouble} onStartDrag={onStartDrag} />
          ))
        )}
      </div>
    </>
  );
}

const TILE_BG: Record<string, string> = {
  photo: 'linear-gradient(135deg, rgba(232,184,107,0.18), rgba(255,122,89,0.18))',
  audio: 'linear-gradient(135deg, rgba(127,212,155,0.18), rgba(127,212,155,0.04))',
};

/** The image a tile or the preview shows for an item: the core's thumbnail, for photos too. */
export function useThumbnail(item: MediaPoolItem, projectPath: string): string | null {
  const [thumb, setThumb] = useState<string | null>(item.thumb_path ?? null);
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (item.thumb_path) return setThumb(item.thumb_path);
    if (item.kind === 'audio') return setThumb(null);
    let live = true;
    appApi.mediaGenerateThumbnail(projectPath, item.id, item.path).then(
      (p) => live && setThumb(p ? p : null),
      () => live && setThumb(null),
    );
    return () => {
      live = false;
    };
  }, [item.id, item.kind, item.path, item.thumb_path, projectPath]);
  useEffect(() => {
    if (!thumb) return setUrl(null);
    let live = true;
    localFileUrl(thumb).then(
      (u) => live && setUrl(u),
      () => live && setUrl(null),
    );
    return () => {
      live = false;
    };
  }, [thumb]);
  return url;
}

/**
 * The paths of `items` whose files are gone, asked of the shell for each new path and again for
 * all when the window comes back into focus (the user may have moved files meanwhile).
 */
export function useMissingFiles(items: MediaPoolItem[]): ReadonlySet<string> {
  const [missing, setMissing] = useState<ReadonlySet<string>>(() => new Set());
  const [round, setRound] = useState(0);
  const known = useRef(new Map<string, boolean>());
  useEffect(() => {
    const onFocus = () => {
      known.current.clear();
      setRound((r) => r + 1);
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);
  useEffect(() => {
    let live = true;
    const paths = [...new Set(items.map((i) => i.path))];
    const unknown = paths.filter((p) => !known.current.has(p));
    const publish = () => {
      if (!live) return;
      const gone = paths.filter((p) => known.current.get(p) === false);
      // A new set only when it differs: an answer that changes nothing re-renders nothing.
      setMissing((was) => (was.size === gone.length && gone.every((p) => was.has(p)) ? was : new Set(gone)));
    };
    if (unknown.length === 0) return void publish();
    Promise.all(
      unknown.map((p) =>
        shell<boolean>('path_exists', { path: p }).then(
          (there) => known.current.set(p, there !== false),
          () => known.current.set(p, true), // no answer: say nothing rather than a wrong "Missing"
        ),
      ),
    ).then(publish);
    return () => {
      live = false;
    };
  }, [items, round]);
  return missing;
}

interface TileProps {
  item: MediaPoolItem;
  projectPath: string;
  /** The file is gone (the shell found nothing at its path). */
  missing?: boolean;
  onDouble: (item: MediaPoolItem) => void;
  onStartDrag: (item: MediaPoolItem, e: ReactMouseEvent) => void;
}

// Off screen a tile's picture and caption are neither laid out nor painted; their boxes keep
// their size (the picture by its aspect ratio, the caption by its fixed lines).
const OFFSCREEN_SKIP = { contentVisibility: 'auto' } as const;
const CAPTION_H = 43; // 6 + 15 + 2 + 14 + 6

export const MediaTile = memo(function MediaTile({ item, projectPath, missing = false, onDouble, onStartDrag }: TileProps) {
  const url = useThumbnail(item, projectPath);
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [url]);
  const kind = String(item.kind);
  const name = mediaDisplayName(item);
  return (
    <div
      data-testid="media-tile"
      data-media-id={item.id}
      data-missing={missing ? 'true' : undefined}
      title={`${item.path}\n${missing ? 'Missing: the file is no longer there' : 'Drag onto the timeline · double-click to add at end'}`}
      onMouseDown={(e) => onStartDrag(item, e)}
      onDoubleClick={() => onDouble(item)}
      style={{ background: 'rgba(255,255,255,0.03)', border: `1px solid ${missing ? 'rgba(255,93,93,0.55)' : 'var(--hairline)'}`, borderRadius: 10, overflow: 'hidden', cursor: 'grab', userSelect: 'none', display: 'flex', flexDirection: 'column' }}
    >
      <div
        style={{ ...OFFSCREEN_SKIP, flexShrink: 0, aspectRatio: '16 / 9', position: 'relative', background: TILE_BG[kind] ?? '#0a0a0c', display: 'flex', alignItems: 'center', justifyContent: 'center', fontSize: 11, color: 'var(--ink-faint)', textTransform: 'uppercase', letterSpacing: '0.1em' }}
      >
        {url && !failed && !missing ? (
          <img src={url} alt="" draggable={false} loading="lazy" onError={() => setFailed(true)} style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'cover' }} />
        ) : (
          kind
        )}
        {missing ? (
          <span data-testid="tile-missing" style={{ position: 'absolute', left: 4, top: 4, background: 'rgba(255,93,93,0.9)', color: '#fff', fontSize: 9, fontWeight: 700, textTransform: 'uppercase', letterSpacing: '0.08em', padding: '2px 5px', borderRadius: 4 }}>
            Missing
          </span>
        ) : null}
        <span style={{ position: 'absolute', right: 4, bottom: 4, background: 'rgba(0,0,0,0.55)', color: '#fff', fontSize: 9, fontWeight: 700, textTransform: 'uppercase', letterSpacing: '0.08em', padding: '2px 5px', borderRadius: 4 }}>
          {kind}
        </span>
      </div>
      <div style={{ ...OFFSCREEN_SKIP, flexShrink: 0, height: CAPTION_H, boxSizing: 'border-box', padding: '6px 8px', fontSize: 11, lineHeight: '15px' }}>
        <div style={{ color: 'var(--ink)', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{name}</div>
        <div style={{ marginTop: 2, fontSize: 10, lineHeight: '14px', color: 'var(--ink-faint)', display: 'flex', justifyContent: 'space-between', whiteSpace: 'nowrap' }}>
          <span data-testid="tile-duration">{formatDuration(item.duration_ms)}</span>
          {item.width && item.height ? <span data-testid="tile-size">{item.width}×{item.height}</span> : null}
        </div>
      </div>
    </div>
  );
});
