// Pointer gestures of the editor: primary button only; the press's default is
// cancelled and the window follows the pointer until release. A move with no
// button held (the release happened outside the window) or a window blur ends
// the gesture as a release would.
//
// The web view turns a press and its release into a click on their nearest
// common ancestor (a row, when a clip was dragged off itself). A gesture that
// travelled or acted eats that click, so its release clicks nothing under it.

export interface GestureHandlers {
  onMove: (e: MouseEvent) => void;
  /** Returns true when the gesture changed something, which also eats the release's click. */
  onEnd: (e: MouseEvent | null) => boolean | void;
}

/** Travel under which a press and release still count as a click. */
export const CLICK_SLOP_PX = 4;

export function startGesture(e: { button: number; clientX?: number; clientY?: number; preventDefault: () => void }, h: GestureHandlers): boolean {
  if (e.button !== 0) return false;
  e.preventDefault();
  const x0 = e.clientX ?? 0;
  const y0 = e.clientY ?? 0;
  let travelled = false;
  let done = false;
  const end = (ev: MouseEvent | null) => {
    if (done) return;
    done = true;
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    window.removeEventListener('blur', blur);
    const acted = h.onEnd(ev) === true;
    if (ev && (travelled || acted)) eatReleaseClick();
  };
  const move = (ev: MouseEvent) => {
    if ((ev.buttons & 1) === 0) return end(null);
    if (!travelled && Math.hypot(ev.clientX - x0, ev.clientY - y0) >= CLICK_SLOP_PX) travelled = true;
    h.onMove(ev);
  };
  const up = (ev: MouseEvent) => end(ev);
  const blur = () => end(null);
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
  window.addEventListener('blur', blur);
  return true;
}

/** The click the web view sends right after this release (in the same task), if any. */
function eatReleaseClick(): void {
  const eat = (c: MouseEvent) => {
    c.stopPropagation();
    c.preventDefault();
    stop();
  };
  const stop = () => {
    window.removeEventListener('click', eat, true);
    clearTimeout(timer);
  };
  window.addEventListener('click', eat, true);
  const timer = setTimeout(stop, 0);
}
