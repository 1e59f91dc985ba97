// The picture under the playhead, framed like the render: a frame of the
// output's aspect with the picture covering it. The clip under the playhead
// and the next one each have an element, so at a cut the next picture is
// already decoded and seeked to its in point.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { MutableRefObject } from 'react';
import { localFileUrl } from '../../host';
import type { MediaPoolItem, Project } from '../../types';
import { clipAtFilmTime, filmOf, nextShown } from '../model/filmTime';
import { mediaDisplayName } from '../model/names';
import { usePlayhead } from '../transport/clock';
import type { PlayheadStore } from '../transport/clock';
import { useThumbnail } from '../media/MediaPool';
import { fitFrame, outputFrame } from './frame';
import { TextOverlayLayer } from './TextOverlayLayer';

/** What the playback clock reads each frame: the element playing the clip under the playhead. */
export interface ActiveVideo {
  idx: number;
  inMs: number;
  el: HTMLVideoElement;
}

export interface VideoRegistry {
  active: ActiveVideo | null;
  /** Media ids whose element failed: the clock runs over them on its own. */
  failed: Set<string>;
}

export function createVideoRegistry(): VideoRegistry {
  return { active: null, failed: new Set() };
}

export interface PreviewPlayerProps {
  project: Project;
  projectPath: string;
  playhead: PlayheadStore;
  playing: boolean;
  registry: MutableRefObject<VideoRegistry>;
}

function useFileUrl(path: string | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!path) return setUrl(null);
    let live = true;
    localFileUrl(path).then(
      (u) => live && setUrl(u),
      () => live && setUrl(null),
    );
    return () => {
      live = false;
    };
  }, [path]);
  return url;
}

const UNDECODABLE = /\.(heic|heif|tif|tiff)$/i;

export function PreviewPlayer({ project, projectPath, playhead, playing, registry }: PreviewPlayerProps) {
  const area = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const measure = () => setSize((s) => (s.w === el.clientWidth && s.h === el.clientHeight ? s : { w: el.clientWidth, h: el.clientHeight }));
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);
  const aspect = project.settings.aspect;
  const frame = useMemo(() => outputFrame(aspect), [aspect]);
  const rect = fitFrame(size.w, size.h, frame);
  return (
    <div ref={area} data-testid="preview" style={{ position: 'relative', flex: '1 1 auto', minHeight: 0, background: '#000', overflow: 'hidden', borderBottom: '1px solid var(--hairline)' }}>
      <div data-testid="preview-frame" style={{ position: 'absolute', left: rect.left, top: rect.top, width: rect.width, height: rect.height, overflow: 'hidden', background: '#000' }}>
        <PreviewMedia project={project} projectPath={projectPath} playhead={playhead} playing={playing} registry={registry} />
        <TextOverlayLayer project={project} playhead={playhead} frame={frame} drawnHeight={rect.height} />
      </div>
    </div>
  );
}

function PreviewMedia({ project, projectPath, playhead, playing, registry }: PreviewPlayerProps) {
  const ms = usePlayhead(playhead);
  // The film's own clip at this time: in a join, the outgoing one until its middle.
  const film = filmOf(project);
  const at = clipAtFilmTime(film, ms);
  if (!at) return <EmptyHint />;
  const item = at.film.item;
  // The next clip the film shows, waiting where the film will pick it up.
  const next = nextShown(film, at.film);
  const nextClip = next?.clip;
  const nextItem = next?.item;
  const nextSeek = next ? next.clip.in_ms + Math.max(0, next.showFromMs - next.startMs) : 0;
  return (
    <>
      {item ? (
        <Slot
          key={`${at.idx}:${at.clip.in_ms}`}
          idx={at.idx}
          item={item}
          inMs={at.clip.in_ms}
          active
          playing={playing}
          seekMs={at.sourceMs}
          muted={at.clip.mute_audio === true}
          projectPath={projectPath}
          registry={registry}
        />
      ) : (
        <Message text={`This clip's media (${at.clip.media_id.slice(0, 8)}…) is no longer in the project.`} />
      )}
      {next && nextClip && nextItem && nextItem.kind !== 'audio' ? (
        <Slot
          key={`${next.idx}:${nextClip.in_ms}`}
          idx={next.idx}
          item={nextItem}
          inMs={nextClip.in_ms}
          active={false}
          playing={false}
          seekMs={nextSeek}
          muted
          projectPath={projectPath}
          registry={registry}
        />
      ) : null}
    </>
  );
}

function EmptyHint() {
  return (
    <div style={{ position: 'absolute', inset: 0, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', fontSize: 13, color: 'var(--ink-faint)', textAlign: 'center' }}>
      Drop clips on the timeline to see a preview.
      <div style={{ fontSize: 11 }}>Then click any clip — or press play — to preview here.</div>
    </div>
  );
}

function Message({ text }: { text: string }) {
  return (
    <div data-testid="preview-message" style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', padding: 24, fontSize: 13, color: 'var(--ink-muted)', textAlign: 'center' }}>
      {text}
    </div>
  );
}

interface SlotProps {
  idx: number;
  item: MediaPoolItem;
  inMs: number;
  active: boolean;
  playing: boolean;
  seekMs: number;
  muted: boolean;
  projectPath: string;
  registry: MutableRefObject<VideoRegistry>;
}

const fill = { position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'cover' } as const;

const Slot = memo(function Slot(p: SlotProps) {
  if (p.item.kind === 'photo') return <PhotoSlot {...p} />;
  if (p.item.kind === 'audio') {
    return <AudioSlot item={p.item} />;
  }
  return <VideoSlot {...p} />;
});

function PhotoSlot({ item, projectPath, active }: SlotProps) {
  const thumb = useThumbnail(item, projectPath);
  const direct = useFileUrl(UNDECODABLE.test(item.path) ? null : item.path);
  const url = direct ?? thumb;
  const [failed, setFailed] = useState(false);
  if (failed && active) return <Message text={`Can't show ${mediaDisplayName(item)}: the file is missing or unreadable.`} />;
  if (!url) return null;
  return <img data-testid={active ? 'preview-photo' : undefined} src={url} alt="" decoding="async" draggable={false} onError={() => setFailed(true)} style={{ ...fill, visibility: active ? 'visible' : 'hidden' }} />;
}

function AudioSlot({ item }: { item: MediaPoolItem }) {
  const url = useFileUrl(item.path);
  return (
    <div style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <div style={{ padding: 24, color: 'var(--ink-muted)' }}>{url ? <audio controls src={url} /> : null}</div>
    </div>
  );
}

function VideoSlot({ idx, item, inMs, active, playing, seekMs, muted, registry }: SlotProps) {
  const ref = useRef<HTMLVideoElement>(null);
  const url = useFileUrl(item.path);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    const el = ref.current;
    if (el) el.muted = muted || !active;
  }, [muted, active, url]);

  // Register as the clock's source while this is the clip under the playhead.
  useEffect(() => {
    const el = ref.current;
    if (!active || !el) return;
    const entry = { idx, inMs, el };
    registry.current.active = entry;
    return () => {
      if (registry.current.active === entry) registry.current.active = null;
    };
  }, [active, idx, inMs, registry, url]);

  // Stopped: follow the playhead. A preloaded slot waits at its in point.
  useEffect(() => {
    const el = ref.current;
    if (!el || playing) return;
    const want = Math.max(0, seekMs / 1000);
    if (Math.abs(el.currentTime - want) > 0.1) {
      try {
        el.currentTime = want;
      } catch {
        /* not seekable yet: loadedmetadata seeks */
      }
    }
  }, [seekMs, playing, url]);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (active && playing) {
      const want = Math.max(0, seekMs / 1000);
      if (Math.abs(el.currentTime - want) > 0.25) {
        try {
          el.currentTime = want;
        } catch {
          /* ignored */
        }
      }
      el.play()?.catch?.(() => undefined);
    } else {
      el.pause();
    }
    // seekMs is read at the start of play only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, playing, url]);

  if (failed) {
    return active ? <Message text={`Can't play ${mediaDisplayName(item)}: the file is missing or unreadable.`} /> : null;
  }
  if (!url) return null;
  return (
    <video
      ref={ref}
      data-testid={active ? 'preview-video' : 'preview-next'}
      src={url}
      preload="auto"
      playsInline
      muted
      onLoadedMetadata={(e) => {
        const el = e.currentTarget;
        const want = Math.max(0, seekMs / 1000);
        if (Math.abs(el.currentTime - want) > 0.1) el.currentTime = want;
      }}
      onError={() => {
        registry.current.failed.add(item.id);
        setFailed(true);
      }}
      style={{ ...fill, visibility: active ? 'visible' : 'hidden' }}
    />
  );
}
