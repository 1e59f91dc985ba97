// A video element seeks slowly, and a seek asked for while another runs cuts it short, so a
// handle dragged across a clip would keep the decoder busy with frames nobody sees. One seek
// at a time: what is asked for meanwhile waits, and only the latest wish is kept.
//
// The web view does not always end a seek: one to the very end of a file (or past it, which the
// element turns into its end) can stay `seeking` for good and never fire `seeked`. So no target
// is later than the file's last frame, and a seek that has not ended after a short while is cut
// short by the latest wish, or asked once more when there is none.

export interface Seeker {
  /** Seek to `sec` unless the element is within `tolerance` seconds of it already. */
  to: (sec: number, tolerance: number) => void;
  dispose: () => void;
}

export interface SeekerOptions {
  /** The file's frame length in seconds: targets stay half of it inside the file's end. */
  frameS?: number;
  /** How long a seek may run before it counts as stuck. */
  stuckMs?: number;
}

const DEFAULT_FRAME_S = 1 / 30;
const HAVE_METADATA = 1;
export const STUCK_SEEK_MS = 150;

/** `sec` kept inside the file: at most half a frame before its end, never before 0. */
export function seekTarget(sec: number, durationS: number, frameS = DEFAULT_FRAME_S): number {
  const t = Math.max(0, Number.isFinite(sec) ? sec : 0);
  if (!Number.isFinite(durationS) || durationS <= 0) return t;
  return Math.max(0, Math.min(t, durationS - frameS / 2));
}

export function latestSeeker(el: HTMLVideoElement, { frameS = DEFAULT_FRAME_S, stuckMs = STUCK_SEEK_MS }: SeekerOptions = {}): Seeker {
  let wish: { sec: number; tolerance: number } | null = null;
  // The target of the seek this seeker started and has not seen end, and whether it was asked again.
  let asked: number | null = null;
  let askedAgain = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let live = true;

  const clear = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const arm = () => {
    clear();
    timer = setTimeout(stuck, stuckMs);
  };
  const start = (target: number) => {
    try {
      el.currentTime = target;
    } catch {
      /* not seekable yet: loadedmetadata seeks */
      return;
    }
    asked = target;
    arm();
  };
  const go = () => {
    const w = wish;
    if (!w || !live) return;
    // Before its metadata the element keeps a time as where to start and goes there itself as
    // it opens; started playing meanwhile, it then says it plays while its time stands still.
    // So the wish waits for the metadata.
    if (el.readyState < HAVE_METADATA) return;
    wish = null;
    const target = seekTarget(w.sec, el.duration, frameS);
    if (!el.seeking && Math.abs(el.currentTime - target) <= w.tolerance) return;
    askedAgain = false;
    start(target);
  };
  function stuck() {
    timer = null;
    if (!live) return;
    if (!el.seeking) {
      // Ended without a `seeked` heard here.
      asked = null;
      go();
    } else if (wish) {
      go();
    } else if (asked !== null && !askedAgain) {
      askedAgain = true;
      start(asked);
    }
  }
  const seeked = () => {
    clear();
    asked = null;
    go();
  };
  el.addEventListener('seeked', seeked);
  el.addEventListener('loadedmetadata', go);
  return {
    to: (sec, tolerance) => {
      wish = { sec, tolerance };
      if (!el.seeking) go();
      // A seek runs (ours, or one the element started itself): the wish waits for its end, or
      // for the watch to find it stuck.
      else if (timer === null) arm();
    },
    dispose: () => {
      live = false;
      el.removeEventListener('seeked', seeked);
      el.removeEventListener('loadedmetadata', go);
      clear();
      wish = null;
    },
  };
}
