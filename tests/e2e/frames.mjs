// Comparing frames of solid-colour media: each pixel classed as picture, a caption box (strong:
// black at 85 % over the picture), a lower-third bar (gold at 92 %), black, or other, so that a
// preview screenshot and a rendered frame of different sizes can be compared by where things are;
// and reading the number of a frame of striped media, so that both can be told the same frame.

import { writeFileSync } from 'node:fs';

import { pixels } from './support.mjs';

export const OTHER = 0;
export const PICTURE = 1;
export const BOX = 2;
export const BAR = 3;
export const BLACK = 4;

const GOLD = [232, 184, 107];
const mix = (a, b, t) => a.map((v, i) => v * t + b[i] * (1 - t));
const dist = (data, i, c) => Math.max(Math.abs(data[i] - c[0]), Math.abs(data[i + 1] - c[1]), Math.abs(data[i + 2] - c[2]));

// The picture's colour as this image shows it (a patch at 50 %, 30 %, where no text is drawn),
// when it is near the expected one: decoders may shift a colour a little. Otherwise the expected
// colour, so a frame without the picture cannot pass for one with it.
function measuredPicture({ w, h, data }, expected) {
  const sum = [0, 0, 0];
  let n = 0;
  for (let y = Math.round(h * 0.3) - 2; y <= Math.round(h * 0.3) + 2; y++)
    for (let x = Math.round(w * 0.5) - 2; x <= Math.round(w * 0.5) + 2; x++) {
      const i = (y * w + x) * 3;
      for (let k = 0; k < 3; k++) sum[k] += data[i + k];
      n++;
    }
  const got = sum.map((v) => v / n);
  return Math.max(...got.map((v, k) => Math.abs(v - expected[k]))) <= 30 ? got : expected;
}

/** Whether the picture's colour is where no text is drawn (50 %, 30 %): something is painted. */
export function showsPicture(img, expected) {
  return measuredPicture(img, expected) !== expected;
}

/** Classes every pixel by the nearest of the known colours (none nearer than 28: OTHER). */
export function classify(img, expectedPicture) {
  const picture = measuredPicture(img, expectedPicture);
  const refs = [
    [PICTURE, picture],
    [BOX, mix([0, 0, 0], picture, 0.85)],
    [BAR, mix(GOLD, picture, 0.92)],
    [BLACK, [0, 0, 0]],
  ];
  const cls = new Uint8Array(img.w * img.h);
  for (let p = 0, i = 0; p < cls.length; p++, i += 3) {
    let best = OTHER,
      bestD = 28;
    for (const [c, ref] of refs) {
      const d = dist(img.data, i, ref);
      if (d < bestD) {
        best = c;
        bestD = d;
      }
    }
    cls[p] = best;
  }
  return { w: img.w, h: img.h, cls };
}

const at = (c, u, v) => c.cls[Math.min(c.h - 1, Math.floor(v * c.h)) * c.w + Math.min(c.w - 1, Math.floor(u * c.w))];

/**
 * Grid points (64 × 36) where `want` has picture all around (its neighbours too, so edges may
 * differ by a grid step) and `got` does not: bars, or the picture placed elsewhere.
 */
export function picturePointsMissing(want, got, cols = 64, rows = 36) {
  const missing = [];
  const u = (i) => (i + 0.5) / cols;
  const v = (j) => (j + 0.5) / rows;
  for (let j = 0; j < rows; j++)
    for (let i = 0; i < cols; i++) {
      let solid = true;
      for (let dj = -1; dj <= 1 && solid; dj++)
        for (let di = -1; di <= 1 && solid; di++) {
          const ii = i + di,
            jj = j + dj;
          if (ii < 0 || jj < 0 || ii >= cols || jj >= rows) continue;
          if (at(want, u(ii), v(jj)) !== PICTURE) solid = false;
        }
      if (solid && at(got, u(i), v(j)) !== PICTURE) missing.push([+u(i).toFixed(3), +v(j).toFixed(3)]);
    }
  return missing;
}

/**
 * The edges of the caption box ("box") or the lower-third bar ("bar") as fractions of the frame
 * height (left and right too, so all four compare in one unit): the longest run of rows where the
 * part covers a quarter of the width, then the columns it covers in 40 % of those rows. Null when
 * there is no such part.
 */
export function edgesOf(c, part) {
  const want = part === 'bar' ? BAR : BOX;
  const rowHit = [];
  for (let y = 0; y < c.h; y++) {
    let n = 0;
    for (let x = 0; x < c.w; x++) if (c.cls[y * c.w + x] === want) n++;
    rowHit.push(n >= c.w * 0.25);
  }
  let best = null;
  for (let y = 0; y < c.h; ) {
    if (!rowHit[y]) {
      y++;
      continue;
    }
    let e = y;
    while (e < c.h && rowHit[e]) e++;
    if (!best || e - y > best[1] - best[0]) best = [y, e];
    y = e;
  }
  if (!best) return null;
  const [top, bottom] = best;
  let left = -1,
    right = -1;
  for (let x = 0; x < c.w; x++) {
    let n = 0;
    for (let y = top; y < bottom; y++) if (c.cls[y * c.w + x] === want) n++;
    if (n >= (bottom - top) * 0.4) {
      if (left < 0) left = x;
      right = x + 1;
    }
  }
  if (left < 0) return null;
  return { top: top / c.h, bottom: bottom / c.h, left: left / c.h, right: right / c.h };
}

/**
 * The number in a picture whose frames carry their own number in eight stripes (bit k white in
 * stripe k of 8, left to right), sampled across its middle band; null when a stripe is neither.
 */
export function stripeNumber({ w, h, data }) {
  let n = 0;
  for (let k = 0; k < 8; k++) {
    let sum = 0, count = 0;
    for (let y = Math.round(h * 0.4); y <= Math.round(h * 0.6); y += 2)
      for (let x = Math.round(((k + 0.3) * w) / 8); x <= Math.round(((k + 0.7) * w) / 8); x += 2) {
        const i = (y * w + x) * 3;
        sum += 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2];
        count++;
      }
    const l = sum / count;
    if (l > 170) n |= 1 << k;
    else if (l > 70) return null;
  }
  return n;
}

// The preview's frame out of a window screenshot (kept at png), as raw RGB.
export async function previewFrameAt(s, png) {
  const r = await s.execute(`const b = document.querySelector('[data-testid=preview-frame]').getBoundingClientRect();
    return { x: b.left * devicePixelRatio, y: b.top * devicePixelRatio, w: b.width * devicePixelRatio, h: b.height * devicePixelRatio }`);
  writeFileSync(png, await s.screenshot());
  const whole = pixels(png);
  const x0 = Math.ceil(r.x),
    y0 = Math.ceil(r.y),
    w = Math.floor(r.x + r.w) - x0,
    h = Math.floor(r.y + r.h) - y0;
  const data = Buffer.alloc(w * h * 3);
  for (let y = 0; y < h; y++) whole.data.copy(data, y * w * 3, ((y0 + y) * whole.w + x0) * 3, ((y0 + y) * whole.w + x0 + w) * 3);
  return { w, h, data };
}
