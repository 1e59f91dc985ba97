// The playback clock. While a video plays, each frame reads the element's own
// time (a stalled video holds the playhead); over stills and missing media the
// frame clock runs. In play the playhead never goes back.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { MutableRefObject } from 'react';
import type { Project } from '../../types';
import { filmOf } from '../model/filmTime';
import { clamp, clipAtPlayhead } from '../model/ops';
import type { VideoRegistry } from '../model/videoRegistry';
import { STEP_MS } from './clock';
import type { PlayheadStore } from './clock';

/** A video that has not answered for this long is run over by the frame clock. */
const STALL_GIVE_UP_MS = 1500;

export interface FrameInput {
  project: Project;
  playheadMs: number;
  dt: number;
  registry: VideoRegistry;
}

/** One frame: the next playhead and whether a video held it back. */
export function nextPlayhead({ project, playheadMs, dt, registry }: FrameInput): { ms: number; held: boolean; kick?: HTMLVideoElement } {
  const at = clipAtPlayhead(project, playheadMs);
  if (!at || !at.film.inFilm) return { ms: playheadMs + dt, held: false };
  const item = project.media_pool.find((m) => m.id === at.clip.media_id);
  const isVideo = !!item && item.kind !== 'photo' && item.kind !== 'audio' && !registry.failed.has(item.id);
  if (!isVideo) return { ms: playheadMs + dt, held: false };
  const a = registry.active;
  if (!a || a.idx !== at.idx || a.inMs !== at.clip.in_ms || a.el.readyState < 2 || a.el.seeking) {
    return { ms: playheadMs, held: true };
  }
  // Paused in play: a start refused while it loaded. Held, and started again.
  if (a.el.paused && !a.el.ended) return { ms: playheadMs, held: true, kick: a.el };
  const t = a.el.currentTime * 1000 - (a.shiftMs ?? 0);
  // Its source ran out: on to where the film shows the next clip.
  if (a.el.ended || t >= at.clip.out_ms) return { ms: Math.max(playheadMs, at.film.showToMs), held: false };
  // Time from outside this clip's range (a seek not yet done) is ignored.
  if (t < at.clip.in_ms - 50) return { ms: playheadMs, held: true };
  return { ms: Math.max(playheadMs, at.startMs + Math.max(0, t - at.clip.in_ms)), held: false };
}

export function usePlayback(project: Project, store: PlayheadStore, registry: MutableRefObject<VideoRegistry>) {
  const [playing, setPlaying] = useState(false);
  const projectRef = useRef(project);
  projectRef.current = project;
  const total = filmOf(project).totalMs;

  // An edit that shortens the timeline pulls the playhead back to its end.
  useEffect(() => {
    if (store.get() > total) store.set(total);
  }, [total, store]);

  useEffect(() => {
    if (!playing) return;
    let raf = 0;
    let last: number | null = null;
    let heldSince: number | null = null;
    let lastKick = 0;
    let lastVideo: { el: HTMLVideoElement | null; t: number; since: number } = { el: null, t: -1, since: 0 };
    const frame = (ts: number) => {
      const dt = last === null ? 0 : ts - last;
      last = ts;
      const p = projectRef.current;
      const tot = filmOf(p).totalMs;
      const cur = store.get();
      const step = nextPlayhead({ project: p, playheadMs: cur, dt, registry: registry.current });
      let { ms } = step;
      const { held, kick } = step;
      if (kick && ts - lastKick > 250) {
        lastKick = ts;
        kick.play()?.catch?.(() => undefined);
      }
      // A video that plays but whose time stands still holds the playhead like a stalled one.
      const active = registry.current.active;
      let frozen = false;
      if (!held && active && ms === cur) {
        const t = active.el.currentTime;
        if (lastVideo.el !== active.el || lastVideo.t !== t) lastVideo = { el: active.el, t, since: ts };
        else frozen = true;
      } else lastVideo = { el: null, t: -1, since: ts };
      if (held || frozen) {
        heldSince ??= frozen ? lastVideo.since : ts;
        if (ts - heldSince > STALL_GIVE_UP_MS) ms = cur + dt;
      } else heldSince = null;
      if (ms >= tot) {
        store.set(tot);
        setPlaying(false);
        return;
      }
      store.set(ms);
      raf = requestAnimationFrame(frame);
    };
    raf = requestAnimationFrame(frame);
    return () => cancelAnimationFrame(raf);
  }, [playing, store, registry]);

  const play = useCallback(() => {
    const tot = filmOf(projectRef.current).totalMs;
    if (tot <= 0) return;
    if (store.get() >= tot) store.set(0);
    setPlaying(true);
  }, [store]);
  const pause = useCallback(() => setPlaying(false), []);
  const stop = useCallback(() => {
    setPlaying(false);
    store.set(0);
  }, [store]);
  const stepFrame = useCallback(
    (d: -1 | 1) => {
      const tot = filmOf(projectRef.current).totalMs;
      store.set(clamp(store.get() + d * STEP_MS, 0, tot));
    },
    [store],
  );
  const seek = useCallback(
    (ms: number) => {
      setPlaying(false);
      store.set(ms);
    },
    [store],
  );
  return { playing, play, pause, stop, stepFrame, seek, total };
}
