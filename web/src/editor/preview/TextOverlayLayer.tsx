import { memo, useMemo } from 'react';
import type { CSSProperties } from 'react';
import type { FxClip, Project } from '../../types';
import { usePlayhead } from '../transport/clock';
import type { PlayheadStore } from '../transport/clock';
import { activeFx, boxPaint, cssOfRender, layoutText, textAlpha, textLines, textSlide } from './frame';
import type { FrameSize, Rect, RenderColour, TextLayout, TextMeasure, TextPlace } from './frame';
import { useFontFamily } from './fonts';
import { useFreshFontCatalog } from '../text/fontCatalog';

export interface TextOverlayLayerProps {
  project: Project;
  playhead: PlayheadStore;
  /** The output frame in render pixels and its drawn height in CSS pixels. */
  frame: FrameSize;
  drawnHeight: number;
}

export const TextOverlayLayer = memo(function TextOverlayLayer({ project, playhead, frame, drawnHeight }: TextOverlayLayerProps) {
  // Open with the editor: the catalog of faces is read afresh each time the editor opens.
  useFreshFontCatalog();
  const ms = usePlayhead(playhead);
  const track = project.timeline.fx_track;
  const active = useMemo(() => activeFx(track, ms), [track, ms]);
  const scale = frame.H > 0 ? drawnHeight / frame.H : 0;
  return (
    <div data-testid="text-overlay" style={{ position: 'absolute', inset: 0, pointerEvents: 'none', overflow: 'hidden' }}>
      {active.map(({ clip, idx }) => (
        <TextOverlay key={idx} clip={clip} frame={frame} scale={scale} tSec={ms / 1000} />
      ))}
    </div>
  );
});

let measureCanvas: CanvasRenderingContext2D | null | undefined;

/** Widths as the web view sets the text in `family` (the face the lines are drawn in); none without a canvas. */
function canvasMeasure(family: string): TextMeasure | undefined {
  if (measureCanvas === undefined) {
    try {
      measureCanvas = document.createElement('canvas').getContext('2d');
    } catch {
      measureCanvas = null;
    }
  }
  const ctx = measureCanvas;
  if (!ctx) return undefined;
  return (text, size) => {
    ctx.font = `${size}px ${family}`;
    return Math.max(0, ...textLines(text).map((l) => ctx.measureText(l).width));
  };
}

function TextOverlay({ clip, frame, scale, tSec }: { clip: FxClip; frame: FrameSize; scale: number; tSec: number }) {
  const family = useFontFamily(clip.payload?.font_slug);
  // Laid out again once the clip's face has loaded: the fit depends on its widths.
  const layout = useMemo(() => layoutText(clip, frame, canvasMeasure(family)), [clip, frame, family]);
  if (!layout) return null;
  const alpha = textAlpha(layout, clip, tSec);
  const slide = textSlide(layout, clip, tSec) * scale;
  const b = layout.box;
  return (
    <div data-testid="text-clip" data-kind={layout.kind}>
      {b && layout.boxColour ? <TextBox box={b} colour={layout.boxColour} scale={scale} /> : null}
      {layout.lines.map((line, i) => (
        <div key={i} style={lineStyle(line, layout, frame, scale, family, alpha, slide)}>
          {line.text}
        </div>
      ))}
    </div>
  );
}

// The box as the render blends it: colour taken out of the picture first, then its own laid over.
function TextBox({ box, colour, scale }: { box: Rect; colour: RenderColour; scale: number }) {
  const paint = boxPaint(colour);
  const place: CSSProperties = { position: 'absolute', left: box.x * scale, top: box.y * scale, width: box.w * scale, height: box.h * scale };
  return (
    <div data-testid="text-box" data-colour={`${colour.r},${colour.g},${colour.b},${colour.a}`} style={place}>
      {paint.greyOut > 0 ? <div style={{ position: 'absolute', inset: 0, background: '#808080', mixBlendMode: 'saturation', opacity: paint.greyOut }} /> : null}
      <div style={{ position: 'absolute', inset: 0, background: paint.colour, opacity: paint.opacity }} />
    </div>
  );
}

function lineStyle(line: TextPlace, layout: TextLayout, frame: FrameSize, scale: number, family: string, alpha: number, slide: number): CSSProperties {
  const shadow = line.shadow ? layout.shadow : null;
  const s: CSSProperties = {
    position: 'absolute',
    fontFamily: family,
    fontSize: line.size * scale,
    lineHeight: 1,
    whiteSpace: 'pre',
    color: layout.colour,
    opacity: alpha,
    textShadow: shadow ? `${shadow.x * scale}px ${shadow.y * scale}px 0 ${cssOfRender(shadow.colour)}` : undefined,
  };
  if (line.xAnchor === 'centre') {
    s.left = 0;
    s.right = 0;
    s.textAlign = 'center';
  } else if (line.xAnchor === 'start') {
    s.left = (line.x ?? 0) * scale;
  } else {
    s.right = (line.x ?? 0) * scale;
    s.textAlign = 'right';
  }
  let ty = slide;
  if (line.yFrom === 'top') s.top = line.y * scale;
  else if (line.yFrom === 'bottom') s.bottom = line.y * scale;
  else if (line.yFrom === 'middle-bottom') s.bottom = (frame.H - line.y) * scale;
  else {
    // Centred on its row: with a line height of 1 the web view centres the face's line in it.
    s.top = line.y * scale;
    s.transform = `translateY(calc(-50% + ${ty}px))`;
    ty = 0;
  }
  if (ty) s.transform = `translateY(${ty}px)`;
  return s;
}
