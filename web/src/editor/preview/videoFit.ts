// How the preview lays a clip's video element into its frame so the picture is the render's:
// shown at its display aspect (pixels stretched by their sample aspect, turned upright by the
// file's rotation), covering the frame and centred. The element draws its picture stretched to
// whatever box it is given, so the box alone sets the aspect, whatever size the element reports
// (for a picture both anamorphic and turned it reports neither aspect). Whether the web view
// turns a rotated file's frames upright itself differs from one run (and one element) to the
// next, so it is read off what the element reports: a picture reported on its side of the
// stored one is turned already; one reported as stored gets the stored picture's box, turned.
//
// And where the element's clock stands against the film's: the web view counts a transport
// stream from its first clock reference, the render from the file's start time.

import type { MediaPoolItem } from '../../types';
import { sampleAspect } from '../model/names';

export interface VideoPlacement {
  /** The element's box in the frame before it is turned, in pixels. */
  left: number;
  top: number;
  width: number;
  height: number;
  /** Degrees clockwise that show it upright: 0, 90, 180 or 270. */
  turn: number;
}

type Sized = Pick<MediaPoolItem, 'width' | 'height' | 'probe'>;

/** The file's rotation as a quarter turn clockwise; a rotation off the quarters counts as none. */
export function quarterTurn(rotation: number | null | undefined): number {
  if (typeof rotation !== 'number' || !Number.isFinite(rotation)) return 0;
  const q = Math.round(rotation / 90);
  if (Math.abs(rotation - q * 90) > 1) return 0;
  return (((q % 4) + 4) % 4) * 90;
}

/** Whether the web view turns a rotated file's frames upright itself, until an element tells. */
export const VIEW_TURNS_FRAMES = true;

// What the last element that could tell said: a half turn (or a square picture) looks the same
// turned or not, so it goes by what the web view did with a quarter turn.
let lastTold: boolean | null = null;

/**
 * Whether the element shows this file's frames turned already, from the size it reports
 * (`videoWidth` × `videoHeight`, pixel aspect applied or not): on its side of the stored picture
 * means turned. Without a quarter turn there is nothing to tell (true); where the size cannot
 * tell, the last element that could tell decides, else `VIEW_TURNS_FRAMES`.
 */
export function viewTurnsFrames(item: Sized, drawnW: number, drawnH: number): boolean {
  const turn = quarterTurn(item.probe?.rotation);
  const fallback = lastTold ?? VIEW_TURNS_FRAMES;
  if (turn === 0) return true;
  if (turn === 180) return fallback;
  const w = item.width ?? item.probe?.width;
  const h = item.height ?? item.probe?.height;
  if (!w || !h || !(drawnW > 0) || !(drawnH > 0)) return fallback;
  const drawn = Math.log(drawnW / drawnH);
  // Either pixel aspect may be the one reported; the turned candidates are their inverses.
  const stored = [Math.log(w / h), Math.log((w * sampleAspect(item.probe?.sample_aspect_ratio)) / h)];
  const asStored = Math.min(...stored.map((a) => Math.abs(drawn - a)));
  const asTurned = Math.min(...stored.map((a) => Math.abs(drawn + a)));
  if (Math.abs(asStored - asTurned) < 0.05) return fallback;
  lastTold = asTurned < asStored;
  return lastTold;
}

/** Forgets what elements told (for tests). */
export function forgetViewTurns() {
  lastTold = null;
}

/** The element's box and turn for a frame of `frameW` × `frameH` pixels; null without a size. */
export function placeVideo(item: Sized, frameW: number, frameH: number, viewTurns = lastTold ?? VIEW_TURNS_FRAMES): VideoPlacement | null {
  const w = item.width ?? item.probe?.width;
  const h = item.height ?? item.probe?.height;
  if (!w || !h || !(w > 0) || !(h > 0) || !(frameW > 0) || !(frameH > 0)) return null;
  const turn = quarterTurn(item.probe?.rotation);
  // The picture upright but not yet turned, then as shown.
  const pw = w * sampleAspect(item.probe?.sample_aspect_ratio);
  const ph = h;
  const side = turn % 180 === 90;
  const sw = side ? ph : pw;
  const sh = side ? pw : ph;
  const scale = Math.max(frameW / sw, frameH / sh);
  const [width, height] = viewTurns ? [sw * scale, sh * scale] : [pw * scale, ph * scale];
  return { left: (frameW - width) / 2, top: (frameH - height) / 2, width, height, turn: viewTurns ? 0 : turn };
}

/** A transport stream's 33-bit, 90 kHz clock turns over after this many seconds (about 26.5 h). */
export const CLOCK_WRAP_S = 2 ** 33 / 90000;

/**
 * Seconds the element's time runs ahead of the film's source time: a transport stream's start
 * time less its first clock reference, both on the stream's clock, which turns over: a recording
 * that crosses the turn has its start read past it (ffmpeg gives a start just below 0) and its
 * first clock reference just before it, so the two are compared round the turn. Other containers
 * start where the render starts; a shift no recorder writes (none, or more than a minute) counts
 * as none.
 */
export function playerShiftS(item: Pick<MediaPoolItem, 'probe'>): number {
  const start = item.probe?.start_time ?? 0;
  const clock = item.probe?.clock_start;
  if (typeof clock !== 'number' || !Number.isFinite(clock) || !Number.isFinite(start)) return 0;
  let shift = (start - clock) % CLOCK_WRAP_S;
  if (shift > CLOCK_WRAP_S / 2) shift -= CLOCK_WRAP_S;
  else if (shift <= -CLOCK_WRAP_S / 2) shift += CLOCK_WRAP_S;
  return shift > 1e-6 && shift <= MAX_SHIFT_S ? shift : 0;
}

const MAX_SHIFT_S = 60;
