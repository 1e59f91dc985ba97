import { memo, useEffect, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { appApi } from '../../api/client';
import { localFileUrl, openDialog } from '../../host';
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
            <MediaTile key={item.id} item={item} projectPath={projectPath} onDouble={onDouble} onStartDrag={onStartDrag} />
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

interface TileProps {
  item: MediaPoolItem;
  projectPath: string;
  onDouble: (item: MediaPoolItem) => void;
  onStartDrag: (item: MediaPoolItem, e: ReactMouseEvent) => void;
}

export const MediaTile = memo(function MediaTile({ item, projectPath, onDouble, onStartDrag }: TileProps) {
  const url = useThumbnail(item, projectPath);
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [url]);
  const kind = String(item.kind);
  const name = mediaDisplayName(item);
  return (
    <div
      data-testid="media-tile"
      data-media-id={item.id}
      title={`${item.path}\nDrag onto the timeline · double-click to add at end`}
      onMouseDown={(e) => onStartDrag(item, e)}
      onDoubleClick={() => onDouble(item)}
      style={{ background: 'rgba(255,255,255,0.03)', border: '1px solid var(--hairline)', borderRadius: 10, overflow: 'hidden', cursor: 'grab', userSelect: 'none', display: 'flex', flexDirection: 'column' }}
    >
      <div
        style={{ aspectRatio: '16 / 9', position: 'relative', background: TILE_BG[kind] ?? '#0a0a0c', display: 'flex', alignItems: 'center', justifyContent: 'center', fontSize: 11, color: 'var(--ink-faint)', textTransform: 'uppercase', letterSpacing: '0.1em' }}
      >
        {url && !failed ? (
          <img src={url} alt="" draggable={false} onError={() => setFailed(true)} style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'cover' }} />
        ) : (
          kind
        )}
        <span style={{ position: 'absolute', right: 4, bottom: 4, background: 'rgba(0,0,0,0.55)', color: '#fff', fontSize: 9, fontWeight: 700, textTransform: 'uppercase', letterSpacing: '0.08em', padding: '2px 5px', borderRadius: 4 }}>
          {kind}
        </span>
      </div>
      <div style={{ padding: '6px 8px', fontSize: 11 }}>
        <div style={{ color: 'var(--ink)', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{name}</div>
        <div style={{ marginTop: 2, fontSize: 10, color: 'var(--ink-faint)', display: 'flex', justifyContent: 'space-between' }}>
          <span data-testid="tile-duration">{formatDuration(item.duration_ms)}</span>
          {item.width && item.height ? <span data-testid="tile-size">{item.width}×{item.height}</span> : null}
        </div>
      </div>
    </div>
  );
});
