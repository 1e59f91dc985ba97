import { describe, expect, it } from 'vitest';
import type { FxClip } from '../../types';
import { boxPaint, fitFrame, fitTextSize, layoutText, outputFrame, renderColour, renderFontSize, textAlpha, textLines, textSlide } from './frame';
import type { BoxPaint, RenderColour, TextMeasure } from './frame';

const HD = { W: 1920, H: 1080 };
const fx = (kind: string, payload: FxClip['payload'], start_ms = 0, duration_ms = 3000): FxClip => ({ kind, start_ms, duration_ms, payload });

describe('text geometry of the render', () => {
  it.each([
    [fx('caption', { text: 'a' }), 1080, 48],
    [fx('title', { text: 'a' }), 1080, 96],
    [fx('caption', { text: 'a', font_size: 'small' }), 1080, 34],
    [fx('caption', { text: 'a', font_size: 'medium' }), 1080, 51],
    [fx('caption', { text: 'a', font_size: 'large' }), 1080, 77],
    [fx('caption', { text: 'a', font_size: 'xlarge' }), 1080, 118],
    [fx('caption', { text: 'a', font_size: 4 }), 1080, 8],
    [fx('caption', { text: 'a', font_size: 60 }), 2160, 120],
    [fx('caption', { text: 'a', font_size: 'large' }), 2160, 155],
    [fx('caption', { text: 'a', font_size: 'tiny' }), 1080, 51],
  ])('size of %j at %s lines is %s', (clip, H, want) => expect(renderFontSize(clip, H)).toBe(want));

  it('lower third of size 48: bar 115, 842, 1056 × 91; text 139, 858; subtitle 139, 906 at 21', () => {
    const l = layoutText(fx('lower_third', { text: 'Ana', subtitle: 'Bride', font_size: 48 }), HD)!;
    expect(l.box).toEqual({ x: 115, y: 842, w: 1056, h: 91 });
    expect(l.boxColour).toEqual({ r: 232, g: 184, b: 107, a: 234 });
    expect(l.lines.map((t) => [t.x, t.y, t.size])).toEqual([[139, 858, 48], [139, 906, 21]]);
  });

  it('bottom caption of size 48 on "strong": box 1612 × 76 at y 918, text centred in it by its line', () => {
    const l = layoutText(fx('caption', { text: 'Hi', font_size: 48, position: 'bottom', background: 'strong' }), HD)!;
    expect(l.box).toEqual({ x: 154, y: 918, w: 1612, h: 76 });
    expect(l.boxColour).toEqual({ r: 0, g: 0, b: 0, a: 216 });
    expect(l.lines[0]).toMatchObject({ y: 956, yFrom: 'line-centre', xAnchor: 'centre' });
    // Without a box it keeps its bottom 86 above the frame's.
    const bare = layoutText(fx('caption', { text: 'Hi', font_size: 48, position: 'bottom' }), HD)!;
    expect(bare.lines[0]).toMatchObject({ y: 86, yFrom: 'bottom', xAnchor: 'centre' });
  });

  it('title: full card, text bottom on the middle line, subtitle 0.3·SZ below it', () => {
    const l = layoutText(fx('title', { text: 'T', subtitle: 'S' }), HD)!;
    expect(l.box).toEqual({ x: 0, y: 0, w: 1920, h: 1080 });
    expect(l.lines.map((t) => [t.y, t.yFrom, t.size])).toEqual([[540, 'middle-bottom', 96], [568, 'top', 43]]);
  });

  it.each([
    ['no payload', fx('caption', null)],
    ['blank text and subtitle', fx('title', { text: '  ', subtitle: ' ' })],
  ])('%s draws nothing', (_, clip) => expect(layoutText(clip, HD)).toBeNull());

  it.each([
    [{ text: 'a', background: 'none', bg_color: '#ff0000' }, null],
    [{ text: 'a' }, null],
    [{ text: 'a', bg_color: '#ff000080' }, { r: 255, g: 0, b: 0, a: 128 }],
    [{ text: 'a', background: 'subtle' }, { r: 0, g: 0, b: 0, a: 114 }],
    [{ text: 'a', background: 'odd', bg_color: '#102030' }, { r: 16, g: 32, b: 48, a: 255 }],
    [{ text: 'a', bg_color: 'red' }, { r: 0, g: 0, b: 0, a: 140 }],
  ])('caption box colour of %j', (payload, want) => expect(layoutText(fx('caption', payload), HD)!.boxColour).toEqual(want));

  it.each([
    ['#00000080', { r: 0, g: 0, b: 0, a: 128 }],
    ['#ff8000zz', { r: 255, g: 128, b: 0, a: 255 }],
    ['#ff8000+f', { r: 255, g: 128, b: 0, a: 15 }],
    [' #0a0b0c ', { r: 10, g: 11, b: 12, a: 255 }],
    ['#12345', { r: 1, g: 2, b: 3, a: 4 }],
    ['#ggg000', { r: 1, g: 2, b: 3, a: 4 }],
  ])('%j is read as the render reads it', (v, want) => expect(renderColour(v, { r: 1, g: 2, b: 3, a: 4 })).toEqual(want));

  it('fades move the text only; a slide rises 5 % of the height in the first second', () => {
    const c = fx('caption', { text: 'a', animation: 'fade' }, 0, 1500);
    const faded = layoutText(c, HD)!;
    expect(textAlpha(faded, c, 0.9)).toBeCloseTo(0.9);
    expect(textAlpha(faded, c, 1.2)).toBeCloseTo(0.3);
    const s = fx('caption', { text: 'a', animation: 'slide_up', background: 'strong', font_size: 48 }, 1000);
    const l = layoutText(s, HD)!;
    expect(textSlide(l, s, 1.0)).toBe(54);
    expect(textSlide(l, s, 1.5)).toBe(27);
    expect(textSlide(l, s, 2.5)).toBe(0);
    expect(l.box).toEqual({ x: 154, y: 918, w: 1612, h: 76 });
  });
});

describe('text fitted to the frame', () => {
  // A face 0.6 of the size wide per character, as a plain sans roughly is.
  const mono: TextMeasure = (text, size) => Math.max(...textLines(text).map((l) => l.length * 0.6 * size));
  const REELS = { W: 1080, H: 1920 };
  const UHD = { W: 3840, H: 2160 };
  const TITLE40 = "Anna & Benjamin's Wedding Day, June 2026";
  const NAME30 = 'Dr. Maximilian von Hohenberger';

  it.each([
    // start, room (fixed part, per size), want: the text is 10 px wide per pixel of size
    [48, 1000, 0, 48],
    [48, 480, 0, 48],
    [48, 479, 0, 47],
    [118, 900, 0, 90],
    [77, 594, 1, 54],
    [48, 50, 0, 8],
    [8, 10, 0, 8],
    [200, 0, 0, 8],
  ])('from %s in a room of %s − %s·size: %s', (start, room, per, want) =>
    expect(fitTextSize(start, 8, (s) => 10 * s, (s) => room - per * s)).toBe(want));

  it('sizes from the shorter side: a portrait frame sizes like 1080 lines', () => {
    expect(layoutText(fx('caption', { text: 'Hi', font_size: 'large' }), REELS, mono)!.lines[0].size).toBe(77);
    expect(layoutText(fx('title', { text: 'Hi' }), REELS, mono)!.lines[0].size).toBe(96);
  });

  it.each([
    ['1920×1080', HD],
    ['3840×2160', UHD],
    ['1080×1920', REELS],
  ])('a 40-character title and a 30-character name fit %s', (_, f) => {
    const t = layoutText(fx('title', { text: TITLE40, subtitle: 'Lake Como · Italy', font_size: 'xlarge' }), f, mono)!;
    for (const line of t.lines) expect(mono(line.text, line.size)).toBeLessThanOrEqual(f.W * 0.9);
    expect(mono(TITLE40, t.lines[0].size)).toBeGreaterThan(f.W * 0.85); // shrunk to fit, no further
    const l = layoutText(fx('lower_third', { text: NAME30, subtitle: 'Father of the bride and best man', font_size: 'large' }), f, mono)!;
    const bar = l.box!;
    for (const line of l.lines) expect(line.x! + mono(line.text, line.size)).toBeLessThanOrEqual(bar.x + bar.w - (line.x! - bar.x));
    // The bar's height and the role's place follow the fitted name.
    const SZ = l.lines[0].size;
    expect(bar.h).toBe(Math.trunc(SZ * 1.9));
    expect(l.lines[1].y).toBe(l.lines[0].y + SZ);
    expect(l.lines[1].size).toBeLessThanOrEqual(Math.max(8, Math.trunc(SZ * 0.45)));
  });

  it('captions fit four fifths of the width, and between the margins at a side', () => {
    const long = 'x'.repeat(60);
    const centre = layoutText(fx('caption', { text: long, font_size: 'large', background: 'strong' }), REELS, mono)!;
    expect(mono(long, centre.lines[0].size)).toBeLessThanOrEqual(864);
    expect(centre.box!.h).toBe(Math.trunc(centre.lines[0].size * 1.6));
    const side = layoutText(fx('caption', { text: long, font_size: 'large', position: 'top_left' }), REELS, mono)!;
    expect(mono(long, side.lines[0].size)).toBeLessThanOrEqual(1080 - 2 * 153);
    // The widest line is the one that must fit; a short text keeps its size.
    const lines = layoutText(fx('caption', { text: `short\n${long}` }), REELS, mono)!;
    expect(lines.lines[0].size).toBe(layoutText(fx('caption', { text: long }), REELS, mono)!.lines[0].size);
    expect(lines.lines[0].size).toBeLessThan(48);
    expect(layoutText(fx('caption', { text: 'Hi' }), REELS, mono)!.lines[0].size).toBe(48);
  });
});

describe('the preview frame', () => {
  it.each([
    ['16:9', { W: 1920, H: 1080 }],
    ['9:16', { W: 1080, H: 1920 }],
    ['1:1', { W: 1080, H: 1080 }],
    ['junk', { W: 1920, H: 1080 }],
  ])('aspect %s', (a, want) => expect(outputFrame(a)).toEqual(want));
  it('fits the frame inside the area, centred', () => {
    const r = fitFrame(1000, 1000, HD);
    expect([r.left, r.top, r.width, r.height].map((v) => Math.round(v * 100) / 100 + 0)).toEqual([0, 218.75, 1000, 562.5]);
    expect(fitFrame(900, 300, { W: 1080, H: 1920 })).toMatchObject({ top: 0, height: 300 });
  });
});

// The render's drawbox on a 4:2:0 frame (BT.601, limited range, as ffmpeg converts): brightness
// blended once, each colour sample four times, each time cut to a whole level.
function renderOver([R, G, B]: number[], c: RenderColour): number[] {
  const y = (r: number, g: number, b: number) => 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
  const u = (r: number, g: number, b: number) => 128 + (-37.797 * r - 74.203 * g + 112 * b) / 255;
  const v = (r: number, g: number, b: number) => 128 + (112 * r - 93.786 * g - 18.214 * b) / 255;
  const a = c.a / 255;
  const Y = Math.trunc((1 - a) * Math.round(y(R, G, B)) + a * Math.round(y(c.r, c.g, c.b)));
  const chroma = (p: number, q: number) => {
    let x = Math.round(p);
    for (let i = 0; i < 4; i++) x = Math.trunc((1 - a) * x + a * Math.round(q));
    return x;
  };
  const U = chroma(u(R, G, B), u(c.r, c.g, c.b)) - 128;
  const V = chroma(v(R, G, B), v(c.r, c.g, c.b)) - 128;
  const L = 1.164 * (Y - 16);
  return [L + 1.596 * V, L - 0.392 * U - 0.813 * V, L + 2.017 * U].map((x) => Math.max(0, Math.min(255, x)));
}

// The web view's compositing of the two layers: the "saturation" blend of a grey (the
// picture's brightness, CSS's weights), then the colour at its opacity.
function previewOver(p: number[], paint: BoxPaint): number[] {
  const lum = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
  const grey = p.map((x) => (1 - paint.greyOut) * x + paint.greyOut * lum);
  const c = /rgb\((\d+),(\d+),(\d+)\)/.exec(paint.colour)!.slice(1).map(Number);
  return grey.map((x, i) => (1 - paint.opacity) * x + paint.opacity * c[i]);
}

describe('text boxes as the render blends them', () => {
  const pictures = [[191, 46, 32], [200, 70, 60], [60, 140, 220], [60, 170, 90], [235, 235, 235], [20, 20, 20], [128, 128, 128]];
  const boxes: [string, RenderColour][] = [
    ['subtle', layoutText(fx('caption', { text: 'a', background: 'subtle' }), HD)!.boxColour!],
    ['strong', layoutText(fx('caption', { text: 'a', background: 'strong' }), HD)!.boxColour!],
    ['a caption bg_color', layoutText(fx('caption', { text: 'a', bg_color: '#20408099' }), HD)!.boxColour!],
    ['the lower third bar', layoutText(fx('lower_third', { text: 'a' }), HD)!.boxColour!],
    ['a half-clear title card', layoutText(fx('title', { text: 'a', bg_color: '#ffffff80' }), HD)!.boxColour!],
    ['a green bar at 80 %', layoutText(fx('lower_third', { text: 'a', bg_color: '#30a050cc' }), HD)!.boxColour!],
    ['an opaque title card', layoutText(fx('title', { text: 'a' }), HD)!.boxColour!],
  ];
  it.each(boxes)('%s over every picture is within 8 levels of the render', (_, colour) => {
    const paint = boxPaint(colour);
    for (const p of pictures) {
      const want = renderOver(p, colour);
      const got = previewOver(p, paint);
      const off = Math.max(...got.map((x, i) => Math.abs(x - want[i])));
      expect(off, `${p} under ${JSON.stringify(colour)}: ${got.map(Math.round)} vs ${want.map(Math.round)}`).toBeLessThanOrEqual(8);
    }
  });

  it('a strongly coloured translucent box is as close as the screen allows: its brightness kept, its colour short of the film\'s by little', () => {
    const colour = { r: 48, g: 160, b: 80, a: 128 };
    for (const p of pictures) {
      const want = renderOver(p, colour);
      const got = previewOver(p, boxPaint(colour));
      const y = (x: number[]) => 0.299 * x[0] + 0.587 * x[1] + 0.114 * x[2];
      expect(Math.abs(y(got) - y(want))).toBeLessThanOrEqual(4);
      expect(Math.max(...got.map((x, i) => Math.abs(x - want[i])))).toBeLessThanOrEqual(12);
    }
  });

  it('"subtle" over red is dark grey, as in the film, not dark red', () => {
    const got = previewOver([191, 46, 32], boxPaint(boxes[0][1])).map(Math.round);
    expect(Math.max(...got) - Math.min(...got)).toBeLessThan(20);
    expect(got[0]).toBeLessThan(70);
  });
});
