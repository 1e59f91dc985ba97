// Where the render will put a text clip, in the render's own pixels: the
// preview draws a frame of the output's aspect and scales these figures from
// its lines, so text, boxes and bars sit where the exported video has them.

import type { FxClip } from '../../types';
import { TEXT_POSITIONS } from '../model/vocabulary';

export interface FrameSize {
  W: number;
  H: number;
}

/** The output frame for `settings.aspect` ("16:9", "9:16", …); 16:9 for anything unreadable. */
export function outputFrame(aspect: string | null | undefined): FrameSize {
  const m = /^\s*(\d+(?:\.\d+)?)\s*[:/x]\s*(\d+(?:\.\d+)?)\s*$/.exec(aspect ?? '');
  const a = m ? Number(m[1]) : 16;
  const b = m ? Number(m[2]) : 9;
  if (!(a > 0 && b > 0)) return { W: 1920, H: 1080 };
  return a >= b ? { W: Math.round((1080 * a) / b), H: 1080 } : { W: 1080, H: Math.round((1080 * b) / a) };
}

/** The largest rectangle of the frame's aspect inside an area, centred. */
export function fitFrame(areaW: number, areaH: number, f: FrameSize): { left: number; top: number; width: number; height: number } {
  if (areaW <= 0 || areaH <= 0) return { left: 0, top: 0, width: 0, height: 0 };
  const scale = Math.min(areaW / f.W, areaH / f.H);
  const width = f.W * scale;
  const height = f.H * scale;
  return { left: (areaW - width) / 2, top: (areaH - height) / 2, width, height };
}

const f32 = Math.fround;
const whole = (v: number): number => (v > 0 ? Math.trunc(f32(v)) : 0);
const NAMED: Record<string, number> = { small: 0.032, medium: 0.048, large: 0.072, xlarge: 0.11 };

/**
 * The render's text size SZ for a clip, minimums included, before it is fitted to its room.
 * `H` is the frame's shorter side, so that a portrait frame sizes its text by its width.
 */
export function renderFontSize(clip: FxClip, H: number): number {
  const size = clip.payload?.font_size;
  const scale = f32(H / 1080);
  const base = clip.kind === 'title' ? 96 : 48;
  if (typeof size === 'number') return whole(Math.max(8, f32(size * scale)));
  if (size == null) return whole(Math.max(8, f32(base * scale)));
  return whole(Math.max(10, f32(H * (NAMED[size] ?? 0.048))));
}

/** Shrinking stops at the smallest size the render draws. */
export const SMALLEST_TEXT = 8;

/**
 * The largest size not above `start` (nor below `floor`) at which `width(size)` is at most
 * `room(size)`; `floor` when even that is too wide. The render sizes its text by the same rule
 * (widths grow with the size, so the span is halved between the floor and a size too wide).
 */
export function fitTextSize(start: number, floor: number, width: (size: number) => number, room: (size: number) => number): number {
  const fits = (s: number): boolean => width(s) <= room(s);
  if (start <= floor || fits(start)) return start;
  let lo = floor;
  let hi = start;
  while (hi - lo > 1) {
    const mid = lo + Math.floor((hi - lo) / 2);
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return lo;
}

/** How wide a text is at a size, in frame pixels (its widest line). */
export type TextMeasure = (text: string, size: number) => number;

const unmeasured: TextMeasure = () => 0;

/** The lines the render breaks a text into: at line feeds, carriage returns, form and vertical feeds. */
export function textLines(text: string): string[] {
  return text.split(/\r\n|[\n\r\f\v]/);
}

export const isBlank = (s: string | null | undefined): boolean => (s ?? '').trim() === '';

export function isDrawn(clip: FxClip): boolean {
  const p = clip.payload;
  return !!p && !(isBlank(p.text) && isBlank(p.subtitle));
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Anchor = 'start' | 'centre' | 'end';

/** One text line: x/y of the text's top-left, or a centred/right-aligned anchor. */
export interface TextPlace {
  text: string;
  size: number;
  x: number | null;
  xAnchor: Anchor;
  /**
   * Top of the text when `yFrom` is "top"; distance of its bottom from the frame's bottom when "bottom";
   * the row its middle is on when "centre", its face's line (ascent to descent) when "line-centre".
   */
  y: number;
  yFrom: 'top' | 'bottom' | 'middle-bottom' | 'centre' | 'line-centre';
  shadow: boolean;
}

export interface TextLayout {
  kind: 'title' | 'lower_third' | 'caption';
  box: Rect | null;
  /** The box's or bar's colour as the render reads it. */
  boxColour: RenderColour | null;
  lines: TextPlace[];
  /** The text's colour as the render reads it, and as CSS. */
  textColour: RenderColour;
  colour: string;
  /** The caption's slide distance P (render pixels) and how long it rises from the clip's start; 0 for other kinds. */
  slidePx: number;
  slideMs: number;
  /** How long the text fades in from the clip's start and out to its end (boxes and bars stay); 0 without a fade. */
  fadeMs: number;
  /** The look of the lines' shadows (colour, offset right and down in render pixels); null when no line has one. */
  shadow: TextShadow | null;
}

export interface TextShadow {
  colour: RenderColour;
  x: number;
  y: number;
}

// Timings and the shadow as the render draws them (tests/fixtures/text_layout.json holds both sides to them).
const TEXT_FADE_MS = 1000;
const CAPTION_SLIDE_MS = 1000;
const CAPTION_SHADOW: TextShadow = { colour: { r: 0, g: 0, b: 0, a: 153 }, x: 2, y: 2 };

/** A colour as the render's drawbox takes it: 0–255 channels and an alpha byte. */
export interface RenderColour {
  r: number;
  g: number;
  b: number;
  a: number;
}

const hexByte = (h: string): number => parseInt(h, 16);
const HEX = /^[0-9a-fA-F]$/;

/**
 * A page colour ("#rrggbb", "#rrggbbaa") as the render reads it: a bad alpha counts as opaque,
 * "+h" as the alpha h, and anything else gives the fallback. The render hands ffmpeg the alpha
 * as a fraction with three decimals, which ffmpeg turns back into a byte, cutting the fraction.
 */
export function renderColour(v: string | null | undefined, fallback: RenderColour): RenderColour {
  if (typeof v !== 'string') return fallback;
  const t = v.trim();
  if (t[0] !== '#' || (t.length !== 7 && t.length !== 9)) return fallback;
  const rgb = t.slice(1, 7);
  if (![...rgb].every((c) => HEX.test(c))) return fallback;
  let alpha = 255;
  if (t.length === 9) {
    const [h0, h1] = [t[7], t[8]];
    if (HEX.test(h0) && HEX.test(h1)) alpha = hexByte(h0 + h1);
    else if (h0 === '+' && HEX.test(h1)) alpha = hexByte(h1);
  }
  const shown = alpha === 255 ? 255 : Math.floor(255 * Number((alpha / 255).toFixed(3)) + 1e-9);
  return { r: hexByte(rgb.slice(0, 2)), g: hexByte(rgb.slice(2, 4)), b: hexByte(rgb.slice(4, 6)), a: shown };
}

const rc = (r: number, g: number, b: number, fraction: number): RenderColour => ({ r, g, b, a: Math.floor(255 * fraction + 1e-9) });
const WHITE = rc(255, 255, 255, 1);
const LOWER_THIRD_INK = rc(0x1a, 0x0e, 0x0a, 1);
const TITLE_CARD = rc(10, 10, 12, 1);
const LOWER_THIRD_BAR = rc(232, 184, 107, 0.92);
const CAPTION_BOX: Record<string, RenderColour> = { strong: rc(0, 0, 0, 0.85), subtle: rc(0, 0, 0, 0.45) };
const CAPTION_BG = rc(0, 0, 0, 0.55);

/**
 * How the preview paints a box to look as the render's does. The render blends its box into the
 * film's 4:2:0 picture, and each colour sample there is shared by four pixels, each of which
 * blends it again: brightness takes the box's alpha a, colour 1 − (1 − a)⁴. So the preview first
 * takes colour out of the picture (`greyOut`, a grey laid with the "saturation" blend) and then
 * lays the box's colour at a, its own colour strengthened to give the colour share the render's
 * (as far as a colour on screen can be strengthened: a translucent, strongly coloured box may
 * show a little paler than in the film).
 */
export interface BoxPaint {
  greyOut: number;
  colour: string;
  opacity: number;
}

const luma = (r: number, g: number, b: number): number => 0.299 * r + 0.587 * g + 0.114 * b;

export function boxPaint(c: RenderColour): BoxPaint {
  const a = c.a / 255;
  if (a <= 0) return { greyOut: 0, colour: 'rgb(0,0,0)', opacity: 0 };
  const y = luma(c.r, c.g, c.b);
  const ch = [c.r, c.g, c.b];
  // Strengthened away from its grey, no further than the screen's range allows (its brightness kept).
  let k = (1 - (1 - a) ** 4) / a;
  for (const v of ch) {
    if (v > y + 1e-9) k = Math.min(k, (255 - y) / (v - y));
    else if (v < y - 1e-9) k = Math.min(k, y / (y - v));
  }
  const out = ch.map((v) => Math.max(0, Math.min(255, Math.round(y + k * (v - y)))));
  return { greyOut: a >= 1 ? 0 : 1 - (1 - a) ** 3, colour: `rgb(${out.join(',')})`, opacity: a };
}

/** A render colour as CSS. */
export function cssOfRender(c: RenderColour): string {
  return c.a === 255 ? `rgb(${c.r},${c.g},${c.b})` : `rgba(${c.r},${c.g},${c.b},${(c.a / 255).toFixed(3)})`;
}

/** The text's colour read as the render reads it (a one-digit or bad alpha included). */
function inkOf(v: string | null | undefined, fallback: RenderColour): { textColour: RenderColour; colour: string } {
  const textColour = renderColour(v, fallback);
  return { textColour, colour: cssOfRender(textColour) };
}

/**
 * Where and how large the render draws a clip, text fitted to its room as the render fits it:
 * `measure` gives a text's width in the face the preview draws it with (none: nothing shrinks).
 */
export function layoutText(clip: FxClip, f: FrameSize, measure: TextMeasure = unmeasured): TextLayout | null {
  const l = placeText(clip, f, measure);
  return l && { ...l, fadeMs: clip.payload?.animation === 'fade' ? TEXT_FADE_MS : 0 };
}

function placeText(clip: FxClip, f: FrameSize, measure: TextMeasure): Omit<TextLayout, 'fadeMs'> | null {
  if (!isDrawn(clip)) return null;
  const p = clip.payload!;
  const { W, H } = f;
  let SZ = renderFontSize(clip, Math.min(W, H));
  const text = p.text ?? '';
  const sub = isBlank(p.subtitle) ? null : (p.subtitle as string);
  const widthOf = (t: string) => (size: number) => (t === '' ? 0 : measure(t, size));
  const fixed = (r: number) => () => r;
  const subSize = (): number => whole(Math.max(8, f32(SZ * 0.45)));
  if (clip.kind === 'title') {
    // Each line fits nine tenths of the frame's width.
    const room = whole(f32(W * 0.9));
    SZ = fitTextSize(SZ, SMALLEST_TEXT, widthOf(text), fixed(room));
    const SS = fitTextSize(subSize(), SMALLEST_TEXT, widthOf(sub ?? ''), fixed(room));
    const lines: TextPlace[] = [{ text, size: SZ, x: null, xAnchor: 'centre', y: H / 2, yFrom: 'middle-bottom', shadow: false }];
    if (sub) lines.push({ text: sub, size: SS, x: null, xAnchor: 'centre', y: H / 2 + whole(f32(SZ * 0.3)), yFrom: 'top', shadow: false });
    return {
      kind: 'title',
      box: { x: 0, y: 0, w: W, h: H },
      boxColour: renderColour(p.bg_color, TITLE_CARD),
      lines,
      ...inkOf(p.text_color, WHITE),
      slidePx: 0,
      slideMs: 0,
      shadow: null,
    };
  }
  if (clip.kind === 'lower_third') {
    const BX = whole(f32(W * 0.06));
    const BY = whole(f32(H * 0.78));
    const BW = whole(f32(W * 0.55));
    // The name and the role keep half the name's size clear of the bar's ends; the bar's height follows the name.
    const barRoom = (size: number): number => BW - 2 * Math.floor(size / 2);
    SZ = fitTextSize(SZ, SMALLEST_TEXT, widthOf(text), barRoom);
    const SS = fitTextSize(subSize(), SMALLEST_TEXT, widthOf(sub ?? ''), fixed(barRoom(SZ)));
    const BH = whole(f32(SZ * 1.9));
    const TX = BX + Math.floor(SZ / 2);
    const TY = BY + Math.floor(SZ / 3);
    const lines: TextPlace[] = [{ text, size: SZ, x: TX, xAnchor: 'start', y: TY, yFrom: 'top', shadow: false }];
    if (sub) lines.push({ text: sub, size: SS, x: TX, xAnchor: 'start', y: TY + SZ, yFrom: 'top', shadow: false });
    return {
      kind: 'lower_third',
      box: { x: BX, y: BY, w: BW, h: BH },
      boxColour: renderColour(p.bg_color, LOWER_THIRD_BAR),
      lines,
      ...inkOf(p.text_color, LOWER_THIRD_INK),
      slidePx: 0,
      slideMs: 0,
      shadow: null,
    };
  }
  const M = whole(f32(H * 0.08));
  const pos = p.position ?? 'bottom';
  const where = TEXT_POSITIONS.includes(pos) ? pos : 'bottom';
  const xAnchor: Anchor = where.endsWith('_left') ? 'start' : where.endsWith('_right') ? 'end' : 'centre';
  const top = where.startsWith('top');
  // A caption fits four fifths of the frame's width (inside its box), one set to a side also the width between the margins.
  let room = whole(f32(W * 0.8));
  if (xAnchor !== 'centre') room = Math.min(room, Math.max(0, W - 2 * M));
  SZ = fitTextSize(SZ, SMALLEST_TEXT, widthOf(text), fixed(room));
  const line: TextPlace = {
    text,
    size: SZ,
    x: xAnchor === 'centre' ? null : M,
    xAnchor,
    y: where === 'center' ? H / 2 : M,
    yFrom: top ? 'top' : where === 'center' ? 'centre' : 'bottom',
    shadow: true,
  };
  let boxColour: RenderColour | null = null;
  if (p.background === 'none') boxColour = null;
  else if (p.background === 'strong' || p.background === 'subtle') boxColour = CAPTION_BOX[p.background];
  else if (p.bg_color != null) boxColour = renderColour(p.bg_color, CAPTION_BG);
  let box: Rect | null = null;
  if (boxColour) {
    const BW = whole(f32(W * 0.84));
    const BH = whole(f32(SZ * 1.6));
    const sub0 = (a: number, b: number): number => Math.max(0, a - b);
    const BY = top ? sub0(M, Math.floor(SZ / 4)) : where === 'center' ? sub0(Math.floor(H / 2), Math.floor(BH / 2)) : sub0(H - M, BH);
    box = { x: Math.floor((W - BW) / 2), y: BY, w: BW, h: BH };
    // The text in the middle of its box by its face's line, clear of the box's edges.
    line.yFrom = 'line-centre';
    line.y = BY + BH / 2;
  }
  return {
    kind: 'caption',
    box,
    boxColour,
    lines: [line],
    ...inkOf(p.text_color, WHITE),
    slidePx: p.animation === 'slide_up' ? whole(f32(H * 0.05)) : 0,
    slideMs: p.animation === 'slide_up' ? CAPTION_SLIDE_MS : 0,
    shadow: CAPTION_SHADOW,
  };
}

const unit = (v: number): number => Math.max(0, Math.min(1, v));

/** The render's opacity of a clip's text at time t (seconds): fades never touch boxes or bars. */
export function textAlpha(layout: TextLayout, clip: FxClip, tSec: number): number {
  if (!layout.fadeMs) return 1;
  const d = layout.fadeMs / 1000;
  const s = clip.start_ms / 1000;
  const e = (clip.start_ms + clip.duration_ms) / 1000;
  if (tSec < s + d) return unit((tSec - s) / d);
  if (tSec > e - d) return unit((e - tSec) / d);
  return 1;
}

/** How far below its place a sliding caption's text is at time t (render pixels). */
export function textSlide(layout: TextLayout, clip: FxClip, tSec: number): number {
  if (!layout.slidePx || !layout.slideMs) return 0;
  const d = layout.slideMs / 1000;
  const s = clip.start_ms / 1000;
  if (tSec >= s + d) return 0;
  return (1 - unit((tSec - s) / d)) * layout.slidePx;
}

export function activeFx(track: readonly FxClip[], playheadMs: number): { clip: FxClip; idx: number }[] {
  const out: { clip: FxClip; idx: number }[] = [];
  track.forEach((clip, idx) => {
    if (clip.start_ms <= playheadMs && playheadMs < clip.start_ms + clip.duration_ms) out.push({ clip, idx });
  });
  return out;
}
