import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode, MouseEvent as ReactMouseEvent } from 'react';
import { flushSync } from 'react-dom';
import { appApi } from '../../api/client';
import { localFileUrl, openDialog, shell } from '../../host';
import type { MediaPoolItem } from '../../types';
import { displaySizeText, mediaDisplayName } from '../model/names';
import { EditorButton, PanelHeading } from '../parts';
import { AskDropped, askQueue } from './askQueue';
import type { Ticket } from './askQueue';
import { CAPTION_H, POOL_COLUMNS, POOL_PAD, TILE_BORDER, contentHeight, poolLayout, rowRange, tileOrigin } from './poolGrid';
import type { Run } from '../actions';

export const MEDIA_EXTENSIONS = ['mp4', 'mov', 'mkv', 'm4v', 'avi', 'webm', 'mts', 'm2ts', 'jpg', 'jpeg', 'png', 'heic', 'heif', 'tif', 'tiff', 'webp', 'wav', 'mp3', 'm4a', 'aac', 'flac', 'ogg'];

const pad2 = (n: number) => String(n).padStart(2, '0');

export function formatDuration(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
}

export interface ImportStatus {
  text: string;
  danger: boolean;
  /** A line that stays until the user dismisses it (its × button). */
  dismiss?: () => void;
}

export interface MediaPoolProps {
  items: MediaPoolItem[];
  projectPath: string;
  busy: boolean;
  status: ImportStatus | null;
  dropActive: boolean;
  onImport: (paths: string[]) => void;
  /** A double-click gives the item to the video track (`useMedia`). */
  run: Run;
  onStartDrag: (item: MediaPoolItem, e: ReactMouseEvent) => void;
}

export function MediaPool({ items, projectPath, busy, status, dropActive, onImport, run, onStartDrag }: MediaPoolProps) {
  const onDouble = useCallback((item: MediaPoolItem) => void run('useMedia', { mediaId: item.id }), [run]);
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
          <div style={{ display: 'flex', alignItems: 'flex-start', gap: 6 }}>
            <div role="status" data-testid="import-status" style={{ flex: 1, minWidth: 0, fontSize: 12, color: status.danger ? 'var(--danger, #ff5d5d)' : 'var(--good, #7fd49b)', whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }}>
              {status.text}
            </div>
            {status.dismiss ? (
              <button
                type="button"
                data-testid="import-status-dismiss"
                aria-label="Dismiss"
                title="Dismiss"
                onClick={status.dismiss}
                style={{ flex: 'none', border: 'none', background: 'transparent', color: 'var(--ink-faint)', cursor: 'pointer', fontSize: 14, lineHeight: 1, padding: '0 2px' }}
              >
                ×
              </button>
            ) : null}
          </div>
        ) : null}
      </div>
      <PoolGrid items={items} projectPath={projectPath} missing={missing} dropActive={dropActive} onDouble={onDouble} onStartDrag={onStartDrag} />
    </>
  );
}

interface PoolGridProps {
  items: MediaPoolItem[];
  projectPath: string;
  missing: ReadonlySet<string>;
  dropActive: boolean;
  onDouble: (item: MediaPoolItem) => void;
  onStartDrag: (item: MediaPoolItem, e: ReactMouseEvent) => void;
}

// Before the first measure (and where nothing lays out) the grid is taken to be this big.
const UNMEASURED = { w: 276, h: 800 };

/**
 * The pool's scroll box. Only the rows in view (and a few beyond) are mounted, absolutely placed
 * in a box as tall as all rows, so the scroll bar is that of the whole pool; a thousand mounted
 * tiles slowed every frame of the editor, the timeline's too.
 */
function PoolGrid({ items, projectPath, missing, dropActive, onDouble, onStartDrag }: PoolGridProps) {
  const box = useRef<HTMLDivElement>(null);
  // The content box's width and the client height, as the resize observer reports them.
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  // The scroll offset the mounted rows were last chosen for.
  const [top, setTop] = useState(0);
  const w = size && size.w > 0 ? size.w : UNMEASURED.w;
  const h = size && size.h > 0 ? size.h : UNMEASURED.h;
  const layout = useMemo(() => poolLayout(w), [w]);
  const range = rowRange(top, h, items.length, layout);
  const live = useRef({ range, h, count: items.length, layout });
  live.current = { range, h, count: items.length, layout };
  // How far a tile is from the view in pixels (0 in view), read when the queue picks what to ask
  // next, so the tiles shown after a scroll are asked before those it left behind.
  const rankOf = useCallback((index: number) => {
    const { h: viewH, layout: l } = live.current;
    const at = box.current?.scrollTop ?? 0;
    const top = POOL_PAD + tileOrigin(index, l).top;
    return Math.max(0, top - (at + viewH), at - (top + l.tileH));
  }, []);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = (contentW: number, clientH: number) =>
      setSize((was) => (was && was.w === contentW && was.h === clientH ? was : { w: contentW, h: clientH }));
    measure(el.clientWidth - 2 * POOL_PAD, el.clientHeight);
    // A scroll reads only scrollTop (the size comes from the observer) and re-renders only when
    // the mounted rows change, at most once a frame and before that frame is drawn.
    let frame = 0;
    const update = () => {
      frame = 0;
      const at = el.scrollTop;
      const { range: was, h: viewH, count, layout: l } = live.current;
      const next = rowRange(at, viewH, count, l);
      if (next.first !== was.first || next.end !== was.end) flushSync(() => setTop(at));
    };
    const onScroll = () => {
      if (typeof requestAnimationFrame !== 'function') return update();
      if (!frame) frame = requestAnimationFrame(update);
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    const ro =
      typeof ResizeObserver !== 'undefined'
        ? new ResizeObserver((entries) => {
            const r = entries[entries.length - 1]?.contentRect;
            // In the frame the new size is drawn, so no frame shows tiles of the old width.
            flushSync(() => {
              if (r) measure(r.width, r.height + 2 * POOL_PAD);
              setTop(el.scrollTop);
            });
          })
        : null;
    ro?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      if (frame) cancelAnimationFrame(frame);
      ro?.disconnect();
    };
  }, []);

  const shown: ReactNode[] = [];
  for (let i = range.first * POOL_COLUMNS; i < Math.min(items.length, range.end * POOL_COLUMNS); i++) {
    const item = items[i];
    const at = tileOrigin(i, layout);
    shown.push(
      <MediaTile
        key={item.id}
        item={item}
        projectPath={projectPath}
        missing={missing.has(item.path)}
        index={i}
        left={at.left}
        top={at.top}
        width={layout.colW}
        height={layout.tileH}
        rankOf={rankOf}
        onDouble={onDouble}
        onStartDrag={onStartDrag}
      />,
    );
  }
  return (
    <div
      ref={box}
      data-testid="media-grid"
      data-count={items.length}
      // In the Tab order, so the arrow, page, Home and End keys scroll a long pool.
      tabIndex={0}
      aria-label="Project media"
      style={{
        flex: 1,
        minHeight: 0,
        overflowY: 'auto',
        // The width never depends on whether the rows overflow: tiles sized for a width without the
        // scroll bar could overflow where those sized with it do not, and back.
        scrollbarGutter: 'stable',
        padding: POOL_PAD,
        // Unset otherwise, so the keyboard focus ring shows.
        outline: dropActive ? '2px dashed var(--peach)' : undefined,
        outlineOffset: -6,
        background: dropActive ? 'rgba(255,122,89,0.06)' : 'transparent',
        transition: 'background 0.12s',
      }}
    >
      {items.length === 0 ? (
        <div style={{ color: 'var(--ink-faint)', fontSize: 12, textAlign: 'center', padding: '32px 12px', border: '1px dashed var(--hairline)', borderRadius: 12 }}>
          No media yet. Use Import to begin.
        </div>
      ) : (
        <div data-testid="media-rows" style={{ position: 'relative', height: contentHeight(items.length, layout) }}>
          {shown}
        </div>
      )}
    </div>
  );
}

const TILE_BG: Record<string, string> = {
  photo: 'linear-gradient(135deg, rgba(232,184,107,0.18), rgba(255,122,89,0.18))',
  audio: 'linear-gradient(135deg, rgba(127,212,155,0.18), rgba(127,212,155,0.04))',
};

// Thumbnails the core has made, kept outside the tiles: a tile scrolled out of view unmounts, and
// the one mounted when it comes back shows its picture at once instead of asking again. A photo's
// is its tile copy (a few hundred pixels), never the photo: a pool of camera photos decoded at
// their own size would take the web view's memory by the gigabyte.
const THUMBS_KEPT = 4096;
const thumbAnswers = new Map<string, string | null>();
const thumbUrls = new Map<string, string>();
const thumbQueue = askQueue();
const thumbKey = (projectPath: string, item: MediaPoolItem) => `${projectPath}\n${item.id}\n${item.path}`;

/** Wanted before any tile: the preview's own ask. */
export const RANK_AT_ONCE = -1;

function remember<V>(m: Map<string, V>, key: string, value: V) {
  m.delete(key);
  m.set(key, value);
  if (m.size > THUMBS_KEPT) m.delete(m.keys().next().value!);
}

function keepUrl(thumb: string): Promise<string> {
  return localFileUrl(thumb).then((u) => {
    remember(thumbUrls, thumb, u);
    return u;
  });
}

/**
 * One ask of the core per item, shared by every tile that wants it while it waits or runs, in the
 * queue by `rank` (how far the asker is from the view); a failure is not kept.
 */
function askThumbnail(projectPath: string, item: MediaPoolItem, rank: () => number): Ticket<string | null> {
  const key = thumbKey(projectPath, item);
  return thumbQueue.ask(
    key,
    () =>
      appApi.mediaGenerateThumbnail(projectPath, item.id, item.path).then((p) => {
        const thumb = p ? p : null;
        remember(thumbAnswers, key, thumb);
        // Its address too, so a tile that left before the answer shows the picture when it is back.
        if (thumb) keepUrl(thumb).catch(() => {});
        return thumb;
      }),
    rank,
  );
}

function knownThumb(item: MediaPoolItem, projectPath: string): string | null | undefined {
  if (item.thumb_path) return item.thumb_path;
  if (item.kind === 'audio') return null;
  return thumbAnswers.get(thumbKey(projectPath, item));
}

/** Forgets every kept thumbnail (for tests). */
export function forgetThumbnails() {
  thumbAnswers.clear();
  thumbQueue.clear();
  thumbUrls.clear();
}

const atOnce = () => RANK_AT_ONCE;

/**
 * The image a tile shows for an item: the core's thumbnail (a photo's tile copy), null until it
 * is there. `rank` tells the queue how far the asker is from the view (default: at once).
 */
export function useThumbnail(item: MediaPoolItem, projectPath: string, rank: () => number = atOnce): string | null {
  const [thumb, setThumb] = useState<string | null>(() => knownThumb(item, projectPath) ?? null);
  const [url, setUrl] = useState<string | null>(() => (thumb ? (thumbUrls.get(thumb) ?? null) : null));
  const key = thumbKey(projectPath, item);
  const rankNow = useRef(rank);
  rankNow.current = rank;
  useEffect(() => {
    const known = knownThumb(item, projectPath);
    if (known !== undefined) return setThumb(known);
    let live = true;
    const ticket = askThumbnail(projectPath, item, () => rankNow.current());
    ticket.promise.then(
      (p) => live && setThumb(p),
      (e) => live && !(e instanceof AskDropped) && setThumb(null),
    );
    return () => {
      live = false;
      ticket.release();
    };
    // The key stands for the item's id and path and the project.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, item.kind, item.thumb_path]);
  useEffect(() => {
    if (!thumb) return setUrl(null);
    const kept = thumbUrls.get(thumb);
    if (kept) return setUrl(kept);
    let live = true;
    keepUrl(thumb).then(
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
  /** Place in the pool's order, and place and size inside the grid's rows. */
  index: number;
  left: number;
  top: number;
  width: number;
  height: number;
  /** How far the tile at an index is from the view (the order its picture is asked in). */
  rankOf?: (index: number) => number;
  onDouble: (item: MediaPoolItem) => void;
  onStartDrag: (item: MediaPoolItem, e: ReactMouseEvent) => void;
}

export const MediaTile = memo(function MediaTile({ item, projectPath, missing = false, index, left, top, width, height, rankOf, onDouble, onStartDrag }: TileProps) {
  const url = useThumbnail(item, projectPath, rankOf ? () => rankOf(index) : () => index);
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [url]);
  const kind = String(item.kind);
  const name = mediaDisplayName(item);
  const size = displaySizeText(item);
  return (
    <div
      data-testid="media-tile"
      data-media-id={item.id}
      data-index={index}
      data-missing={missing ? 'true' : undefined}
      title={`${item.path}\n${missing ? 'Missing: the file is no longer there' : 'Drag onto the timeline · double-click to add at end'}`}
      onMouseDown={(e) => onStartDrag(item, e)}
      onDoubleClick={() => onDouble(item)}
      style={{
        position: 'absolute',
        left,
        top,
        width,
        height,
        // A tile's size is fixed from outside: its insides never lay out or paint anything else.
        contain: 'strict',
        background: 'rgba(255,255,255,0.03)',
        border: `${TILE_BORDER}px solid ${missing ? 'rgba(255,93,93,0.55)' : 'var(--hairline)'}`,
        borderRadius: 10,
        overflow: 'hidden',
        cursor: 'grab',
        userSelect: 'none',
        display: 'flex',
        flexDirection: 'column',
      }}
    >
      <div
        style={{ flexShrink: 0, flexGrow: 1, minHeight: 0, position: 'relative', background: TILE_BG[kind] ?? '#0a0a0c', display: 'flex', alignItems: 'center', justifyContent: 'center', fontSize: 11, color: 'var(--ink-faint)', textTransform: 'uppercase', letterSpacing: '0.1em' }}
      >
        {/* The kind word until the picture is there: the image lies over it once decoded. */}
        {kind}
        {url && !failed && !missing ? (
          <img src={url} alt="" draggable={false} decoding="async" onError={() => setFailed(true)} style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'cover' }} />
        ) : null}
        {missing ? (
          <span data-testid="tile-missing" style={{ position: 'absolute', left: 4, top: 4, background: 'rgba(255,93,93,0.9)', color: '#fff', fontSize: 9, fontWeight: 700, textTransform: 'uppercase', letterSpacing: '0.08em', padding: '2px 5px', borderRadius: 4 }}>
            Missing
          </span>
        ) : null}
        <span style={{ position: 'absolute', right: 4, bottom: 4, background: 'rgba(0,0,0,0.55)', color: '#fff', fontSize: 9, fontWeight: 700, textTransform: 'uppercase', letterSpacing: '0.08em', padding: '2px 5px', borderRadius: 4 }}>
          {kind}
        </span>
      </div>
      <div style={{ flexShrink: 0, height: CAPTION_H, boxSizing: 'border-box', padding: '6px 8px', fontSize: 11, lineHeight: '15px' }}>
        <div style={{ color: 'var(--ink)', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{name}</div>
        {/* Two values kept apart at any tile width: the size gives way (ellipsis) before the length. */}
        <div style={{ marginTop: 2, fontSize: 10, lineHeight: '14px', color: 'var(--ink-faint)', display: 'flex', justifyContent: 'space-between', gap: 6, whiteSpace: 'nowrap', minWidth: 0 }}>
          <span data-testid="tile-duration" style={{ flexShrink: 0 }}>{formatDuration(item.duration_ms)}</span>
          {size ? <span data-testid="tile-size" title={size} style={{ minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis' }}>{size}</span> : null}
        </div>
      </div>
    </div>
  );
});
