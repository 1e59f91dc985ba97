import { useEffect, useRef, useState } from 'react';
import { invoke, localFileUrl } from '../../host';
import type { Project } from '../../types';
import { errorText } from '../../ui/messages';
import { findItem } from '../model/ops';
import { mediaDisplayName } from '../model/names';
import { knownBedName } from './bedNames';
import type { PlayheadStore } from '../transport/clock';
import { musicTargetSec, PAUSED_SLACK_S, PLAYING_SLACK_S, previewGain } from './musicModel';

export interface MusicPreviewProps {
  project: Project;
  playhead: PlayheadStore;
  playing: boolean;
  /** Told why the music is silent (a catalog bed that could not be cached), or null. */
  onStatus?: (note: string | null) => void;
}

type Source = { key: string; resolve: () => Promise<string>; what: () => string } | null;

function sourceOf(project: Project): Source {
  const clip = project.timeline.music_track[0];
  if (!clip) return null;
  if (clip.media_id) {
    const item = findItem(project, clip.media_id);
    if (!item) return null;
    return { key: `m:${item.path}`, resolve: () => localFileUrl(item.path), what: () => `“${mediaDisplayName(item)}”` };
  }
  if (clip.bed_id) {
    const bedId = clip.bed_id;
    // The same file the render mixes: the music cache's copy of the bed.
    return {
      key: `b:${bedId}`,
      resolve: () => invoke<string>('audio_beds_ensure_cached', { bedId }).then((p) => localFileUrl(p)),
      what: () => `the bed “${knownBedName(bedId) ?? bedId}”`,
    };
  }
  return null;
}

/** A hidden audio element that plays the project's music in step with the playhead. */
export function MusicPreview({ project, playhead, playing, onStatus }: MusicPreviewProps) {
  const source = sourceOf(project);
  const key = source?.key ?? null;
  const [url, setUrl] = useState<string | null>(null);
  const el = useRef<HTMLAudioElement | null>(null);
  const status = useRef(onStatus);
  status.current = onStatus;
  const resolveRef = useRef(source?.resolve);
  resolveRef.current = source?.resolve;
  const whatRef = useRef(source?.what);
  whatRef.current = source?.what;

  useEffect(() => {
    setUrl(null);
    status.current?.(null);
    const resolve = resolveRef.current;
    if (!key || !resolve) return;
    let live = true;
    resolve().then(
      (u) => live && setUrl(u),
      (e) => live && status.current?.(`Music preview is silent: ${errorText(e)}`),
    );
    return () => void (live = false);
  }, [key]);

  const gain = previewGain(project.timeline.music_track[0]?.volume_db);
  useEffect(() => {
    if (el.current) el.current.volume = gain;
  }, [gain, url]);

  useEffect(() => {
    const a = el.current;
    if (!a || !url) return;
    const sync = (slack: number) => {
      const target = musicTargetSec(playhead.get());
      if (Number.isFinite(a.duration) && target >= a.duration) return;
      if (Math.abs(a.currentTime - target) > slack) {
        try {
          a.currentTime = target;
        } catch {
          // A refused seek leaves the element where it is.
        }
      }
    };
    if (!playing) {
      a.pause();
      sync(PAUSED_SLACK_S);
      return playhead.subscribe(() => sync(PAUSED_SLACK_S));
    }
    sync(PLAYING_SLACK_S);
    const started = a.play();
    if (started && typeof started.catch === 'function') started.catch(() => undefined);
    // Cuts and seeks move the playhead under a playing element: follow it when drift grows.
    return playhead.subscribe(() => sync(PLAYING_SLACK_S));
  }, [url, playing, playhead]);

  if (!url) return null;
  // The element fails without a word of its own (a file the web view cannot load or decode).
  const failed = () => status.current?.(`Music preview is silent: ${whatRef.current?.() ?? 'the music'} could not be played.`);
  return <audio ref={el} src={url} preload="auto" style={{ display: 'none' }} data-testid="music-preview" onError={failed} />;
}
