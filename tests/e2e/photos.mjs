// Photos the size cameras write: one large JPEG with real detail (noise over a test picture, at a
// camera's quality) linked under many names, so a pool of hundreds costs one encode.
import { existsSync, linkSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { ffmpeg } from './support.mjs';

export const SIZES = { '2mp': [1800, 1200], '24mp': [6000, 4000], '45mp': [8256, 5504] };

/** `count` names in `dir` for one detailed JPEG of `w` × `h` (made once per folder and size). */
export async function cameraPhotos(dir, w, h, count) {
  mkdirSync(dir, { recursive: true });
  const one = join(dir, `photo-${w}x${h}.jpg`);
  if (!existsSync(one))
    await ffmpeg('-f', 'lavfi', '-i', `testsrc2=s=${w}x${h}`, '-vf', 'noise=alls=24:allf=u,format=yuvj420p', '-frames:v', '1', '-q:v', '2', one);
  const names = [];
  for (let i = 0; i < count; i++) {
    const p = join(dir, `IMG_${String(i + 1).padStart(4, '0')}-${w}.jpg`);
    if (!existsSync(p)) linkSync(one, p);
    names.push(p);
  }
  return names;
}
