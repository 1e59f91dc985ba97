// The picture under the playhead, framed like the render: a frame of the
// output's aspect with the picture covering it. The clip under the playhead
// and the next one each have an element, so at a cut the next picture is
// already decoded and seeked to its in point.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { CSSProperties, MutableRefObject } from 'react';
import { localFileUrl, shell } from '../../host';
import type { MediaPoolItem, Project, VideoClip } from '../../types';
import { clipAtFilmTime, filmOf, nextShown } from '../model/filmTime';
import { mediaDisplayName } from '../model/names';
import { lastFrameMs } from '../model/playback';
import { usePlayhead } from '../transport/clock';
import type { PlayheadStore } from '../transport/clock';
import { fitFrame, outputFrame } from './frame';
import { canvasHold, whenFrameShown } from './hold';
import type { Hold } from './hold';
import { usePhotoPicture } from './photoSource';
import { placeVideo, playerShiftS, viewTurnsFrames } from './videoFit';
import { latestSeeker } from './seek';
import { stillFrameMs, useStillFrame } from './stillFrame';
import type { Seeker } from './seek';
import { TextOverlayLayer } from './TextOverlayLayer';
import type { TrimFrame } from './trimFrame';
import { createVideoRegistry } from '../model/videoRegistry';
import type { ActiveVideo, VideoRegistry } from '../model/videoRegistry';

export { createVideoRegistry };
export type { ActiveVideo, VideoRegistry };

export interface PreviewPlayerProps {
  project: Project;
  projectPath: string;
  playhead: PlayheadStore;
  playing: boolean;
  registry: MutableRefObject<VideoRegistry>;
  /** A video clip's edge held in a trim: shown instead of the playhead's frame. */
  trim?: TrimFrame | null;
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

const pathExists = (path: string): Promise<boolean> => shell<boolean>('path_exists', { path });

export function PreviewPlayer({ project, projectPath, playhead, playing, registry, trim = null }: PreviewPlayerProps) {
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
        <PreviewMedia project={project} projectPath={projectPath} playhead={playhead} playing={playing} registry={registry} trim={trim} frameW={rect.width} frameH={rect.height} />
        {/* The held edge is the clip's own frame, not the film's at the playhead: no text over it. */}
        {trim ? null : <TextOverlayLayer project={project} playhead={playhead} frame={frame} drawnHeight={rect.height} />}
      </div>
    </div>
  );
}


interface Shown {
  key: string;
  idx: number;
  item: MediaPoolItem | undefined;
  clip: VideoClip;
  active: boolean;
  seekMs: number;
  exact: boolean;
}

// Clip and media make a slot's key, so a trim that moves a clip's in point seeks the element
// it has instead of loading another.
const slotKey = (idx: number, clip: VideoClip): string => `${idx}:${clip.media_id}`;

function PreviewMedia({ project, projectPath, playhead, playing, registry, trim, frameW, frameH }: PreviewPlayerProps & { frameW: number; frameH: number }) {
  const ms = usePlayhead(playhead);
  // What the screen showed last, laid over the slots until the clip under the playhead has its
  // own picture ready.
  const holdCanvas = useRef<HTMLCanvasElement>(null);
  const hold = useMemo(() => canvasHold(() => holdCanvas.current), []);
  // The film's own clip at this time: in a join, the outgoing one until its middle.
  const live = filmOf(project);
  // At (or after) the film's end its last frame shows, as the exported file ends on it.
  const liveAt = clipAtFilmTime(live, Math.min(ms, lastFrameMs(live.totalMs)));
  // While an edge is held the playhead's slots wait where they were, hidden, so the release
  // finds them ready and the trimmed clip's seeks have the decoder to themselves.
  const resting = useRef({ film: live, at: liveAt });
  if (!trim) resting.current = { film: live, at: liveAt };
  const { film, at } = trim ? resting.current : { film: live, at: liveAt };
  if (!at && !trim) return <EmptyHint hold={hold} />;
  const slots: Shown[] = [];
  if (at) slots.push({ key: slotKey(at.idx, at.clip), idx: at.idx, item: at.film.item, clip: at.clip, active: !trim, seekMs: at.sourceMs, exact: false });
  // The next clip the film shows, waiting where the film will pick it up.
  const next = at ? nextShown(film, at.film) : null;
  if (next && next.item && next.item.kind !== 'audio') {
    const seekMs = next.clip.in_ms + Math.max(0, next.showFromMs - next.startMs);
    slots.push({ key: slotKey(next.idx, next.clip), idx: next.idx, item: next.item, clip: next.clip, active: false, seekMs, exact: false });
  }
  if (trim) {
    const held: Shown = { key: slotKey(trim.idx, trim.clip), idx: trim.idx, item: trim.item, clip: trim.clip, active: true, seekMs: trim.sourceMs, exact: true };
    const same = slots.findIndex((x) => x.key === held.key);
    if (same >= 0) slots[same] = held;
    else slots.push(held);
  }
  return (
    <>
      {slots.map((x) =>
        x.item ? (
          <Slot
            key={x.key}
            idx={x.idx}
            item={x.item}
            inMs={x.clip.in_ms}
            active={x.active}
            playing={playing && x.active && !trim}
            seekMs={x.seekMs}
            exact={x.exact}
            muted={!x.active || x.clip.mute_audio === true}
            projectPath={projectPath}
            registry={registry}
            frameW={frameW}
            frameH={frameH}
            hold={hold}
          />
        ) : x.active ? (
          <Message key={x.key} hold={hold} text={`This clip's media (${x.clip.media_id.slice(0, 8)}…) is no longer in the project.`} />
        ) : null,
      )}
      <canvas ref={holdCanvas} data-testid="preview-held" style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', visibility: 'hidden', pointerEvents: 'none' }} />
    </>
  );
}

/** Lets go of the held picture: what is shown now is the right thing to show. */
function useReleased(hold: Hold, when = true) {
  useLayoutEffect(() => {
    if (when) hold.release();
  }, [hold, when]);
}

function EmptyHint({ hold }: { hold: Hold }) {
  useReleased(hold);
  return (
    <div style={{ position: 'absolute', inset: 0, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', fontSize: 13, color: 'var(--ink-faint)', textAlign: 'center' }}>
      Drop clips on the timeline to see a preview.
      <div style={{ fontSize: 11 }}>Then click any clip — or press play — to preview here.</div>
    </div>
  );
}

function Message({ text, hold }: { text: string; hold: Hold }) {
  useReleased(hold);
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
  /** Seek to the millisecond (a held trim edge), not just near it. */
  exact: boolean;
  muted: boolean;
  projectPath: string;
  registry: MutableRefObject<VideoRegistry>;
  /** The preview frame's size in pixels. */
  frameW: number;
  frameH: number;
  hold: Hold;
}

const fill = { position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'cover' } as const;

const Slot = memo(function Slot(p: SlotProps) {
  if (p.item.kind === 'photo') return <PhotoSlot {...p} />;
  if (p.item.kind === 'audio') {
    return <AudioSlot item={p.item} active={p.active} hold={p.hold} />;
  }
  return <VideoSlot {...p} />;
});

// A photo is shown only once decoded (the slot of the next clip decodes it ahead), so a photo
// change never shows black or waits on a decode; until then the held picture stays.
function PhotoSlot({ item, projectPath, active, hold }: SlotProps) {
  const picture = usePhotoPicture(projectPath, item);
  const [failed, setFailed] = useState(false);
  const ref = useRef<HTMLImageElement>(null);
  const url = picture.url;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!active || !el) return;
    // Shown from the next painted frame: let go of the held picture then, not before.
    let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(() => hold.release())));
    return () => {
      cancelAnimationFrame(frame);
      // Leaving the screen: what it showed stays until the next picture is ready.
      hold.keep(el);
    };
  }, [active, url, hold]);
  useReleased(hold, active && (failed || picture.failed));
  if ((failed || picture.failed) && active) return <Message hold={hold} text={`Can't show ${mediaDisplayName(item)}: the file is missing or unreadable.`} />;
  if (!url) return null;
  return <img ref={ref} data-testid={active ? 'preview-photo' : 'preview-next-photo'} src={url} alt="" draggable={false} onError={() => setFailed(true)} style={{ ...fill, visibility: active ? 'visible' : 'hidden' }} />;
}

function AudioSlot({ item, active, hold }: { item: MediaPoolItem; active: boolean; hold: Hold }) {
  useReleased(hold, active);
  const url = useFileUrl(item.path);
  return (
    <div style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <div style={{ padding: 24, color: 'var(--ink-muted)' }}>{url ? <audio controls src={url} /> : null}</div>
    </div>
  );
}

// Seconds apart that count as the same place: under half a frame while following the playhead
// (a step of one frame always moves the picture), the millisecond itself for a held edge and
// for the way back from it.
const NEAR_S = 0.012;
const EXACT_S = 0.0005;

// Where the core's frame is laid over the element, the picture before is held for it at most
// this long (the core decodes from the keyframe before, which in a recorder's long GOP takes a
// moment on a busy machine).
const STILL_HOLD_AT_MOST_MS = 6000;

const frameOf = (item: MediaPoolItem): number | undefined => {
  const fps = item.probe?.fps;
  return typeof fps === 'number' && fps > 0 && fps < 1000 ? 1 / fps : undefined;
};

// How long an element that opened without a picture size has to tell it before it counts as
// undecodable.
const PICTURE_SIZE_WAIT_MS = 3000;

/** Why a video cannot be shown: its file is gone, or the web view cannot decode what it holds. */
type Failure = 'missing' | 'undecodable';

function VideoSlot({ idx, item, inMs, active, playing, seekMs, exact, muted, projectPath, registry, frameW, frameH, hold }: SlotProps) {
  const ref = useRef<HTMLVideoElement>(null);
  const url = useFileUrl(item.path);
  const [failed, setFailed] = useState<Failure | null>(null);
  const seeker = useRef<Seeker | null>(null);
  const wasExact = useRef(false);
  // The element's clock against the source's: what it is asked and what it reports are shifted.
  const shiftS = playerShiftS(item);
  // The size the element reports tells whether the web view turns the file's frames itself.
  const [drawn, setDrawn] = useState<{ w: number; h: number } | null>(null);
  const place = placeVideo(item, frameW, frameH, drawn ? viewTurnsFrames(item, drawn.w, drawn.h) : undefined);
  // Stops the watch for the frame that lets go of the held picture.
  const watch = useRef<(() => void) | null>(null);
  // Where the element's seeks stop (its duration), once it knows.
  const [endS, setEndS] = useState(Number.NaN);
  const stillMs = !playing && active ? stillFrameMs(item, seekMs, shiftS, endS) : null;
  const still = useStillFrame(projectPath, item, stillMs);
  // The core's frame on the screen now, read when the picture is held (at that moment, not at the
  // effect's start: the frame shown changes while the effect lasts).
  const [stillShown] = useState(() => ({ el: null as HTMLImageElement | null }));
  const stillWanted = stillMs !== null;

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const s = latestSeeker(el, { frameS: frameOf(item) });
    seeker.current = s;
    return () => {
      s.dispose();
      if (seeker.current === s) seeker.current = null;
    };
    // The item's frame rate is read when its file's element is made.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [url]);

  useEffect(() => {
    const el = ref.current;
    if (el) el.muted = muted || !active;
  }, [muted, active, url]);

  // Register as the clock's source while this is the clip under the playhead.
  useEffect(() => {
    const el = ref.current;
    if (!active || !el) return;
    const entry = { idx, inMs, el, shiftMs: shiftS * 1000 };
    const reg = registry.current;
    reg.active = entry;
    return () => {
      if (reg.active === entry) reg.active = null;
    };
  }, [active, idx, inMs, registry, url, shiftS]);

  // The size the element draws at, as it reports it (again when it changes its mind).
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const read = () => setDrawn((d) => (el.videoWidth > 0 && el.videoHeight > 0 && (d?.w !== el.videoWidth || d?.h !== el.videoHeight) ? { w: el.videoWidth, h: el.videoHeight } : d));
    read();
    el.addEventListener('resize', read);
    el.addEventListener('loadedmetadata', read);
    return () => {
      el.removeEventListener('resize', read);
      el.removeEventListener('loadedmetadata', read);
    };
  }, [url]);

  // The held picture goes once this element shows a frame of where it stands, or, where the
  // core's frame lies over it, once that is drawn (or when either takes too long).
  const wantsStill = useRef(stillWanted);
  wantsStill.current = stillWanted;
  const releaseWhenShown = () => {
    const el = ref.current;
    watch.current?.();
    watch.current = null;
    if (!el) return hold.release();
    const frameS = frameOf(item) ?? 1 / 30;
    if (wantsStill.current) {
      // The element's own frame may be of another time here: the held one waits for the core's.
      const timer = setTimeout(() => hold.release(), STILL_HOLD_AT_MOST_MS);
      watch.current = () => clearTimeout(timer);
      return;
    }
    watch.current = whenFrameShown(el, frameS, () => {
      watch.current = null;
      hold.release();
    });
  };
  const onStillShown = () => {
    watch.current?.();
    watch.current = null;
    requestAnimationFrame(() => hold.release());
  };
  useEffect(() => () => watch.current?.(), []);

  // Under the playhead now: shown at once when its frame is there (a slot waiting at its in
  // point), else the picture before stays until it is.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!active || !el) return;
    if (el.readyState >= 2 && !el.seeking && !wantsStill.current) hold.release();
    else releaseWhenShown();
    return () => {
      watch.current?.();
      watch.current = null;
      hold.keep(stillShown.el ?? el);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, url, hold]);

  // Stopped: follow the playhead (or the held edge). A preloaded slot waits at its in point. The
  // frame shown stays on the screen until the element has the one sought.
  useEffect(() => {
    if (playing) return;
    const tolerance = exact || wasExact.current ? EXACT_S : NEAR_S;
    wasExact.current = exact;
    const el = ref.current;
    const target = Math.max(0, seekMs / 1000) + shiftS;
    const moves = !!el && active && el.readyState >= 2 && (el.seeking || Math.abs(el.currentTime - target) > tolerance);
    if (moves && !hold.held()) hold.keep(stillShown.el ?? el!);
    seeker.current?.to(target, tolerance);
    if (moves) releaseWhenShown();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seekMs, exact, playing, url, shiftS]);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (active && playing) {
      // Playing shows the element's own frames as they come.
      watch.current?.();
      watch.current = null;
      hold.release();
      seeker.current?.to(Math.max(0, seekMs / 1000) + shiftS, 0.25);
      el.play()?.catch?.(() => undefined);
    } else {
      el.pause();
    }
    // seekMs is read at the start of play only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, playing, url]);

  const fail = (why: Failure) => {
    registry.current.failed.add(item.id);
    setFailed(why);
  };
  const judgePicture = (el: HTMLVideoElement) => {
    setTimeout(() => {
      if (ref.current === el && el.videoWidth === 0) fail('undecodable');
    }, PICTURE_SIZE_WAIT_MS);
  };
  // The element cannot tell a file that is gone from one it cannot decode: the shell can.
  const onError = () => {
    pathExists(item.path).then(
      (present) => fail(present ? 'undecodable' : 'missing'),
      () => fail('missing'),
    );
  };

  if (failed) {
    if (!active) return null;
    const name = mediaDisplayName(item);
    return <Message hold={hold} text={failed === 'missing' ? `Can't play ${name}: the file is missing or unreadable.` : `Can't preview ${name} here. The export still uses it.`} />;
  }
  if (!url) return null;
  const style: CSSProperties = place
    ? { position: 'absolute', left: place.left, top: place.top, width: place.width, height: place.height, objectFit: 'fill', transform: place.turn ? `rotate(${place.turn}deg)` : undefined }
    : fill;
  return (
    <>
      <video
        ref={ref}
        data-testid={active ? 'preview-video' : 'preview-next'}
        src={url}
        preload="auto"
        playsInline
        muted
        onLoadedMetadata={(e) => {
          // A file whose container opens but whose picture the web view has no decoder for plays
          // as sound alone: say so rather than show black. The web view may tell the picture's size
          // a moment after the metadata, even after it says it can play: judged a while later.
          if (item.probe?.v_codec && e.currentTarget.videoWidth === 0) judgePicture(e.currentTarget);
          seeker.current?.to(Math.max(0, seekMs / 1000) + shiftS, exact ? EXACT_S : NEAR_S);
          setEndS(e.currentTarget.duration);
        }}
        onDurationChange={(e) => setEndS(e.currentTarget.duration)}
        onError={onError}
        // The waiting element is see-through, not hidden: the web view holds back the clock of
        // an element started while it counts as hidden, so at the cut it would stand still.
        style={{ ...style, opacity: active ? 1 : 0 }}
      />
      {/* Over the element while paused where it cannot seek; playing shows the element again. */}
      {still ? <img ref={(e) => void (stillShown.el = e)} data-testid="preview-still" src={still} alt="" draggable={false} onLoad={onStillShown} style={style} /> : null}
    </>
  );
}
