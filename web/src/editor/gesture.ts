// Pointer gestures of the editor: primary button only; the press's default is
// cancelled and the window follows the pointer until release. A move with no
// button held (the release happened outside the window) or a window blur ends
// the gesture as a release would.
//
// The web view turns a press and its release into a click on their nearest
// common ancestor (a row, when a clip was dragged off itself). A gesture that
// travelled or acted eats that click, so its release clicks nothing under it.
//
// Escape while the button is held cancels a gesture that can be cancelled: nothing changes, the
// key goes no further (the editor's own Escape would drop the selection) and the release that
// follows clicks nothing.

export interface GestureHandlers {
  onMove: (e: MouseEvent) => void;
  /** Returns true when the gesture changed something, which also eats the release's click. */
  onEnd: (e: MouseEvent | null) => boolean | void;
  /** Escape: undo whatever the moves showed. Without it Escape does nothing to the gesture. */
  onCancel?: () => void;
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
  const stop = () => {
    done = true;
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    window.removeEventListener('blur', blur);
    window.removeEventListener('keydown', key, true);
  };
  const end = (ev: MouseEvent | null) => {
    if (done) return;
    stop();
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
  const key = (ev: KeyboardEvent) => {
    if (ev.key !== 'Escape' || !h.onCancel) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    stop();
    h.onCancel();
    eatNextRelease();
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
  window.addEventListener('blur', blur);
  window.addEventListener('keydown', key, true);
  return true;
}

/** After a cancel the button is still down: its release, whenever it comes, clicks nothing. */
function eatNextRelease(): void {
  const up = () => {
    off();
    eatReleaseClick();
  };
  // Released outside the window: the next move comes with no button, and no release follows.
  const move = (ev: MouseEvent) => (ev.buttons & 1) === 0 && off();
  const off = () => {
    window.removeEventListener('mouseup', up, true);
    window.removeEventListener('mousemove', move, true);
  };
  window.addEventListener('mouseup', up, true);
  window.addEventListener('mousemove', move, true);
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
