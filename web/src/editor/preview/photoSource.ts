// The preview's picture of a photo: the core's preview copy (about the preview's largest size on
// a large screen), never the photo itself, whose decode at a camera's size costs the web view a
// hundred megabytes and a third of a second at every photo change. A core that makes no preview
// copy gives the tile's picture instead. A picture is decoded before it is shown, so the slot
// waiting for the next clip has its photo ready when the film reaches it.

import { useEffect, useState } from 'react';
import { appApi } from '../../api/client';
import { localFileUrl } from '../../host';
import type { MediaPoolItem } from '../../types';

type Photo = Pick<MediaPoolItem, 'id' | 'path'>;

// One ask per project and item; a failure is not kept, so the next showing asks again.
const asks = new Map<string, Promise<string>>();

async function pictureUrl(projectPath: string, item: Photo): Promise<string> {
  const copy = await appApi.mediaPreviewPicture(projectPath, item.id, item.path).catch(() => null);
  const path = copy || (await appApi.mediaGenerateThumbnail(projectPath, item.id, item.path));
  if (!path) throw new Error('no picture');
  return localFileUrl(path);
}

/** The address of the picture the preview shows for a photo. */
export function previewPictureUrl(projectPath: string, item: Photo): Promise<string> {
  const key = `${projectPath}\n${item.id}\n${item.path}`;
  let p = asks.get(key);
  if (!p) {
    p = pictureUrl(projectPath, item);
    asks.set(key, p);
    p.catch(() => asks.get(key) === p && asks.delete(key));
  }
  return p;
}

// Pictures decoded ahead, held so the web view keeps their decoded pixels: the one shown, the next
// one and a few the user went back and forth between.
const DECODED_KEPT = 6;
const decoded = new Map<string, { img: HTMLImageElement; done: Promise<void> }>();

/** Decodes the picture at `url` once; resolves when it can be drawn without waiting. */
export function decodePicture(url: string): Promise<void> {
  let e = decoded.get(url);
  if (e) {
    decoded.delete(url);
  } else {
    const img = new Image();
    img.decoding = 'async';
    img.src = url;
    const done =
      typeof img.decode === 'function'
        ? img.decode()
        : new Promise<void>((res, rej) => {
            img.onload = () => res();
            img.onerror = () => rej(new Error('not decoded'));
          });
    e = { img, done };
    done.catch(() => decoded.get(url) === e && decoded.delete(url));
  }
  decoded.set(url, e);
  while (decoded.size > DECODED_KEPT) decoded.delete(decoded.keys().next().value!);
  return e.done;
}

/** Forgets every kept picture (for tests). */
export function forgetPreviewPictures() {
  asks.clear();
  decoded.clear();
}

export interface PhotoPicture {
  /** The picture's address once it is decoded. */
  url: string | null;
  /** No picture can be had: the file is gone or unreadable. */
  failed: boolean;
}

/** The preview's picture of `item`, decoded; null until then. */
export function usePhotoPicture(projectPath: string, item: Photo): PhotoPicture {
  const [state, setState] = useState<{ key: string; url: string | null; failed: boolean } | null>(null);
  const { id, path } = item;
  const key = `${projectPath}\n${id}\n${path}`;
  useEffect(() => {
    let live = true;
    previewPictureUrl(projectPath, { id, path })
      .then((url) => decodePicture(url).then(() => url))
      .then(
        (url) => live && setState({ key, url, failed: false }),
        () => live && setState({ key, url: null, failed: true }),
      );
    return () => {
      live = false;
    };
  }, [projectPath, id, path, key]);
  return state?.key === key ? { url: state.url, failed: state.failed } : { url: null, failed: false };
}
