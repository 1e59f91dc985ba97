import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { FxClip } from '../../types';
import { layoutText, textLines } from './frame';
import type { FrameSize, RenderColour, TextLayout, TextMeasure } from './frame';

// The table the core's render tests write and read: the preview must lay text out as the render does.
interface Case {
  name: string;
  frame: FrameSize;
  clip: FxClip;
  layout: unknown;
}
const table = JSON.parse(readFileSync(resolve(__dirname, '../../../../tests/fixtures/text_layout.json'), 'utf8')) as { cases: Case[] };

// The table's face: every character of a line 0.6 of the size wide.
const tableWidth: TextMeasure = (text, size) => Math.max(...textLines(text).map((l) => [...l].length * 0.6 * size));

const hex = (c: RenderColour): string => `#${[c.r, c.g, c.b, c.a].map((v) => v.toString(16).padStart(2, '0')).join('')}`;

function asTable(l: TextLayout | null) {
  if (!l) return null;
  return {
    kind: l.kind,
    box: l.box && l.boxColour ? { ...l.box, colour: hex(l.boxColour) } : null,
    size: l.lines[0].size,
    lines: l.lines.map((t) => ({
      text: t.text,
      size: t.size,
      x_from: t.xAnchor,
      x: t.x,
      y_from: t.yFrom.replace('-', '_'),
      y: t.y,
      shadow: t.shadow,
    })),
    colour: hex(l.textColour),
    slide_px: l.slidePx,
    slide_ms: l.slideMs,
    fade_ms: l.fadeMs,
    shadow: l.shadow && { colour: hex(l.shadow.colour), x: l.shadow.x, y: l.shadow.y },
  };
}

describe('text layout', () => {
  it.each(table.cases.map((c) => [c.name, c] as const))('lays out %s as the render does', (_name, c) => {
    expect(asTable(layoutText(c.clip, c.frame, tableWidth))).toEqual(c.layout);
  });
});
