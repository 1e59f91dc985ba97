// How the preview lays a clip's video element into its frame so the picture is the render's:
// shown at its display aspect (pixels stretched by their sample aspect, turned upright by the
// file's rotation), covering the frame and centred. The element draws its picture stretched to
// whatever box it is given, so the box alone sets the aspect, whatever size the element reports
// (for a picture both anamorphic and turned it reports neither aspect). This web view turns a
// rotated file's frames upright itself; one that does not gets the stored picture's box, turned.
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

/** Whether the web view turns a rotated file's frames upright itself (measured in this one). */
export const VIEW_TURNS_FRAMES = true;

/** The element's box and turn for a frame of `frameW` × `frameH` pixels; null without a size. */
export function placeVideo(item: Sized, frameW: number, frameH: number, viewTurns = VIEW_TURNS_FRAMES): VideoPlacement | null {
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

/**
 * Seconds the element's time runs ahead of the film's source time: a transport stream's start
 * time less its first clock reference. Other containers start where the render starts; a shift
 * no camera writes (none, or more than a few seconds) counts as none.
 */
export function playerShiftS(item: Pick<MediaPoolItem, 'probe'>): number {
  const start = item.probe?.start_time ?? 0;
  const clock = item.probe?.clock_start;
  if (typeof clock !== 'number' || !Number.isFinite(clock) || !Number.isFinite(start)) return 0;
  const shift = start - clock;
  return shift > 0 && shift <= MAX_SHIFT_S ? shift : 0;
}

const MAX_SHIFT_S = 5;
