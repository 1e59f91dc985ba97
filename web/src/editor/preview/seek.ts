// A video element seeks slowly, and a seek asked for while another runs cuts it short, so a
// handle dragged across a clip would keep the decoder busy with frames nobody sees. One seek
// at a time: what is asked for meanwhile waits, and only the latest wish is kept.

export interface Seeker {
  /** Seek to `sec` unless the element is within `tolerance` seconds of it already. */
  to: (sec: number, tolerance: number) => void;
  dispose: () => void;
}

export function latestSeeker(el: HTMLVideoElement): Seeker {
  let wish: { sec: number; tolerance: number } | null = null;
  const go = () => {
    const w = wish;
    if (!w) return;
    wish = null;
    if (Math.abs(el.currentTime - w.sec) <= w.tolerance) return;
    try {
      el.currentTime = w.sec;
    } catch {
      /* not seekable yet: loadedmetadata seeks */
    }
  };
  el.addEventListener('seeked', go);
  return {
    to: (sec, tolerance) => {
      wish = { sec, tolerance };
      if (!el.seeking) go();
    },
    dispose: () => {
      el.removeEventListener('seeked', go);
      wish = null;
    },
  };
}
