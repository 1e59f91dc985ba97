// The picture last shown, held over the preview while the one that replaces it is not ready: a
// photo still decoding, a video element seeking. A video element reports a seek done before it
// has the frame (a long-GOP transport stream presents the file's first frame, then the right one
// a moment later), so a seek counts as done only when the element has presented a frame of the
// time it stands at; until then the screen keeps what it showed, never a frame of another time.

/** Holds a copy of what an element shows until `release`. */
export interface Hold {
  /** Copies what `el` shows now (nothing when it shows nothing) and lays it over the preview. */
  keep: (el: HTMLImageElement | HTMLVideoElement) => void;
  release: () => void;
  /** Whether a copy lies over the preview. */
  held: () => boolean;
}

const turnOf = (el: HTMLElement): number => {
  const m = /rotate\((-?\d+(?:\.\d+)?)deg\)/.exec(el.style.transform ?? '');
  return m ? Number(m[1]) : 0;
};

/** A hold drawing into `canvas`, which lies over the preview frame, hidden while nothing is held. */
export function canvasHold(canvas: () => HTMLCanvasElement | null): Hold {
  let holding = false;
  const show = (on: boolean) => {
    holding = on;
    const c = canvas();
    if (c) c.style.visibility = on ? 'visible' : 'hidden';
  };
  return {
    keep: (el) => {
      const c = canvas();
      if (!c) return;
      const video = el instanceof HTMLVideoElement;
      const sw = video ? el.videoWidth : (el as HTMLImageElement).naturalWidth;
      const sh = video ? el.videoHeight : (el as HTMLImageElement).naturalHeight;
      const ready = video ? el.readyState >= 2 : (el as HTMLImageElement).complete;
      if (!ready || !(sw > 0) || !(sh > 0) || el.style.visibility === 'hidden' || el.style.opacity === '0') return;
      const frame = c.parentElement;
      const fw = frame?.clientWidth ?? 0;
      const fh = frame?.clientHeight ?? 0;
      if (!(fw > 0) || !(fh > 0)) return;
      const dpr = Math.min(2, window.devicePixelRatio || 1);
      c.width = Math.round(fw * dpr);
      c.height = Math.round(fh * dpr);
      const ctx = c.getContext('2d');
      if (!ctx) return;
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, c.width, c.height);
      // The element's own box in the frame (before its turn), and what of the picture fills it.
      const w = el.offsetWidth;
      const h = el.offsetHeight;
      let [cx, cy, cw, ch] = [0, 0, sw, sh];
      if (getComputedStyle(el).objectFit === 'cover') {
        const s = Math.max(w / sw, h / sh);
        cw = w / s;
        ch = h / s;
        cx = (sw - cw) / 2;
        cy = (sh - ch) / 2;
      }
      try {
        ctx.save();
        ctx.scale(dpr, dpr);
        ctx.translate(el.offsetLeft + w / 2, el.offsetTop + h / 2);
        ctx.rotate((turnOf(el) * Math.PI) / 180);
        ctx.drawImage(el, cx, cy, cw, ch, -w / 2, -h / 2, w, h);
        ctx.restore();
      } catch {
        return;
      }
      show(true);
    },
    release: () => {
      if (holding) show(false);
    },
    held: () => holding,
  };
}

export const noHold: Hold = { keep: () => {}, release: () => {}, held: () => false };

/** The longest a seek holds the picture before the element's own is shown whatever it is. */
export const HOLD_AT_MOST_MS = 1500;

type FrameCallback = (now: number, meta: { mediaTime: number }) => void;
type WithFrames = HTMLVideoElement & { requestVideoFrameCallback?: (cb: FrameCallback) => number; cancelVideoFrameCallback?: (h: number) => void };

/**
 * Calls `done` once `el` shows a frame of the time it stands at: its seek over and a frame
 * presented within `frameS` × 1.5 of its time; or after `atMostMs` whatever it shows. Where the
 * element reports no presented frames, a seek's end and two painted frames count. Answers a
 * function that stops the watch.
 */
export function whenFrameShown(el: HTMLVideoElement, frameS: number, done: () => void, atMostMs = HOLD_AT_MOST_MS): () => void {
  const v = el as WithFrames;
  let over = false;
  let handle: number | null = null;
  let lastShown: number | null = null;
  const finish = () => {
    if (over) return;
    stop();
    done();
  };
  const matches = () => !el.seeking && lastShown !== null && Math.abs(lastShown - el.currentTime) <= frameS * 1.5 + 1e-3;
  const timer = setTimeout(finish, atMostMs);
  const frames = typeof v.requestVideoFrameCallback === 'function';
  const onFrame: FrameCallback = (_now, meta) => {
    handle = null;
    if (over) return;
    lastShown = meta.mediaTime;
    if (matches()) return finish();
    handle = v.requestVideoFrameCallback!(onFrame);
  };
  const onSeeked = () => {
    if (frames) {
      if (matches()) finish();
      return;
    }
    requestAnimationFrame(() => requestAnimationFrame(finish));
  };
  if (frames) handle = v.requestVideoFrameCallback!(onFrame);
  el.addEventListener('seeked', onSeeked);
  function stop() {
    over = true;
    clearTimeout(timer);
    el.removeEventListener('seeked', onSeeked);
    if (handle !== null) v.cancelVideoFrameCallback?.(handle);
    handle = null;
  }
  return stop;
}
