// The timeline's view under the wheel, the zoom and playback: the wheel scrolls,
// Ctrl+wheel zooms around the pointer, the zoom buttons and keys around the
// playhead, and in play the view follows the playhead page by page until the
// user scrolls it.

import { useEffect, useLayoutEffect, useRef } from 'react';
import type { RefObject } from 'react';
import { zoomBy } from '../transport/clock';
import type { PlayheadStore } from '../transport/clock';
import { anchoredScroll, followScroll, playheadAnchorX, wheelScroll, wheelZoomFactor } from './view';

interface ViewInput {
  viewport: RefObject<HTMLDivElement | null>;
  pxPerSec: number;
  contentW: number;
  viewW: number;
  playhead: PlayheadStore;
  playing: boolean;
  onZoom: (factor: number) => void;
}

export function useViewControl({ viewport, pxPerSec, contentW, viewW, playhead, playing, onZoom }: ViewInput): void {
  const live = useRef({ pxPerSec, contentW, viewW, onZoom });
  live.current = { pxPerSec, contentW, viewW, onZoom };
  // The scroll offset as last seen or set (a zoom's layout may clamp the element's own first).
  const scroll = useRef({ left: 0, own: 0, following: false });
  // The point a Ctrl+wheel zoom keeps still: a time and its x in the view.
  const anchor = useRef<{ ms: number; x: number } | null>(null);
  const pendingFactor = useRef(1);

  const setScroll = (el: HTMLElement, left: number) => {
    el.scrollLeft = left;
    scroll.current.left = el.scrollLeft;
    scroll.current.own = el.scrollLeft;
  };

  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const onScroll = () => {
      // A scroll the view did not make itself is the user's: following stops.
      if (Math.abs(el.scrollLeft - scroll.current.own) > 1) scroll.current.following = false;
      scroll.current.left = el.scrollLeft;
      scroll.current.own = el.scrollLeft;
    };
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      const v = live.current;
      if (e.ctrlKey || e.metaKey) {
        const x = e.clientX - el.getBoundingClientRect().left;
        anchor.current = { ms: ((el.scrollLeft + x) / v.pxPerSec) * 1000, x };
        // Small steps (a touchpad) add up until they change the whole-number zoom.
        pendingFactor.current *= wheelZoomFactor(e.deltaY, e.deltaMode);
        if (zoomBy(v.pxPerSec, pendingFactor.current) !== v.pxPerSec) {
          const f = pendingFactor.current;
          pendingFactor.current = 1;
          v.onZoom(f);
        }
        return;
      }
      // The plain wheel scrolls rows that overflow up and down; Shift+wheel, a touchpad's
      // sideways swipes and the wheel over rows that fit scroll the timeline sideways.
      const { dx, dy } = wheelScroll(e, el.scrollHeight > el.clientHeight);
      if (dy !== 0) el.scrollTop = Math.max(0, Math.min(el.scrollHeight - el.clientHeight, el.scrollTop + dy));
      if (dx === 0) return;
      scroll.current.following = false;
      setScroll(el, Math.max(0, Math.min(el.scrollWidth - el.clientWidth, el.scrollLeft + dx)));
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    el.addEventListener('wheel', wheel, { passive: false });
    return () => {
      el.removeEventListener('scroll', onScroll);
      el.removeEventListener('wheel', wheel);
    };
  }, [viewport]);

  // A new zoom keeps its anchor still: the pointer's time for the wheel, else the playhead.
  const lastPx = useRef(pxPerSec);
  useLayoutEffect(() => {
    const el = viewport.current;
    const before = lastPx.current;
    lastPx.current = pxPerSec;
    if (!el || before === pxPerSec) return;
    const a = anchor.current ?? { ms: playhead.get(), x: playheadAnchorX(playhead.get(), before, scroll.current.left, viewW) };
    anchor.current = null;
    setScroll(el, anchoredScroll(a.ms, a.x, pxPerSec, contentW, viewW));
  }, [pxPerSec, contentW, viewW, playhead, viewport]);

  // In play the view turns page by page with the playhead, until the user scrolls.
  useEffect(() => {
    const el = viewport.current;
    if (!el || !playing) return;
    scroll.current.following = true;
    const follow = () => {
      if (!scroll.current.following) return;
      const v = live.current;
      const next = followScroll((playhead.get() / 1000) * v.pxPerSec, scroll.current.left, v.viewW, v.contentW);
      if (next !== null) setScroll(el, next);
    };
    follow();
    return playhead.subscribe(follow);
  }, [playing, playhead, viewport]);
}
