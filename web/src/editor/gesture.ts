// Pointer gestures of the editor: primary button only; the press's default is
// cancelled and the window follows the pointer until release. A move with no
// button held (the release happened outside the window) or a window blur ends
// the gesture as a release would.

export interface GestureHandlers {
  onMove: (e: MouseEvent) => void;
  onEnd: (e: MouseEvent | null) => void;
}

export function startGesture(e: { button: number; preventDefault: () => void }, h: GestureHandlers): boolean {
  if (e.button !== 0) return false;
  e.preventDefault();
  let done = false;
  const end = (ev: MouseEvent | null) => {
    if (done) return;
    done = true;
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    window.removeEventListener('blur', blur);
    h.onEnd(ev);
  };
  const move = (ev: MouseEvent) => {
    if ((ev.buttons & 1) === 0) return end(null);
    h.onMove(ev);
  };
  const up = (ev: MouseEvent) => end(ev);
  const blur = () => end(null);
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
  window.addEventListener('blur', blur);
  return true;
}
