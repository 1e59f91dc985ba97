// The page's modules form a tower: no import runs in a circle, and the editor's lower floors
// (its model, then its action table) import nothing from the floors above them. The graph is read
// from the sources, type-only imports included, tests left out.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname);
const IMPORT = /(?:^|[;\s])(?:import|export)\s+(?:type\s+)?(?:[\w*{}\s,$]*?\s+from\s+)?['"](\.{1,2}\/[^'"]*)['"]/g;

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) {
      if (name !== 'test' && name !== 'node_modules') sources(p, out);
    } else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith('.d.ts')) out.push(p);
  }
  return out;
}

function resolveImport(from: string, target: string): string | null {
  const base = resolve(dirname(from), target);
  for (const c of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    try {
      if (statSync(c).isFile()) return c;
    } catch {
      // not this one
    }
  }
  return null;
}

/** Each module (a path under src/) with the modules it imports. */
export function importGraph(root = SRC): Map<string, string[]> {
  const g = new Map<string, string[]>();
  for (const file of sources(root)) {
    const text = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
    const out = new Set<string>();
    for (const m of text.matchAll(IMPORT)) {
      const to = resolveImport(file, m[1]);
      if (to) out.add(relative(root, to));
    }
    g.set(relative(root, file), [...out]);
  }
  return g;
}

/** The import circles of a graph: each one as the modules on it, in import order. */
export function circles(g: Map<string, string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  let n = 0;
  const visit = (v: string) => {
    index.set(v, n);
    low.set(v, n);
    n++;
    stack.push(v);
    onStack.add(v);
    for (const w of g.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) === index.get(v)) {
      const part: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1 || (g.get(v) ?? []).includes(v)) found.push(part.reverse());
    }
  };
  for (const v of g.keys()) if (!index.has(v)) visit(v);
  return found;
}

// The editor's floors, lowest first: what a module on a floor may import from inside editor/.
const FLOORS: { name: string; holds: (m: string) => boolean; mayImport: (m: string) => boolean }[] = [
  { name: 'model', holds: (m) => m.startsWith('editor/model/'), mayImport: (m) => m.startsWith('editor/model/') },
  { name: 'action table', holds: (m) => m === 'editor/actions.ts', mayImport: (m) => m.startsWith('editor/model/') },
];

/** Imports that run from a floor up to a higher one, as "from → to". */
export function upwardArrows(g: Map<string, string[]>): string[] {
  const out: string[] = [];
  for (const [from, tos] of g) {
    const floor = FLOORS.find((f) => f.holds(from));
    if (floor) for (const to of tos) if (to.startsWith('editor/') && !floor.mayImport(to)) out.push(`${from} → ${to}`);
    // Nothing under the editor's screen reaches back up to it.
    for (const to of tos) if (to === 'editor/EditorScreen.tsx' && from.startsWith('editor/')) out.push(`${from} → ${to}`);
  }
  return out;
}

/**
 * The screen's parts (the components in the editor's folders that the screen puts together) are
 * imported by the screen alone: a part that needs another's helper takes it from a leaf or from
 * the model. The pool's helpers (thumbnails, the import line, missing files) are still shared
 * from its module.
 */
export function partsReachedFromBelow(g: Map<string, string[]>): string[] {
  const screen = 'editor/EditorScreen.tsx';
  const parts = new Set((g.get(screen) ?? []).filter((m) => /^editor\/[^/]+\/.+\.tsx$/.test(m) && m !== 'editor/media/MediaPool.tsx'));
  const out: string[] = [];
  for (const [from, tos] of g) if (from !== screen) for (const to of tos) if (parts.has(to)) out.push(`${from} → ${to}`);
  return out;
}

describe('the page imports', () => {
  const g = importGraph();

  it('reads the graph (the editor, its table and its model are in it)', () => {
    expect(g.get('editor/EditorScreen.tsx')).toContain('editor/actions.ts');
    expect(g.get('editor/actions.ts')).toContain('editor/model/ops.ts');
  });

  it('runs in no circle', () => {
    expect(circles(g)).toEqual([]);
  });

  it('has no arrow from the model or the action table up to what uses them', () => {
    expect(upwardArrows(g)).toEqual([]);
  });

  it("takes no helper from one of the screen's parts", () => {
    expect(partsReachedFromBelow(g)).toEqual([]);
  });

  it('finds a circle and an upward arrow where there is one', () => {
    const bad = new Map<string, string[]>([
      ['editor/actions.ts', ['editor/preview/PreviewPlayer.tsx']],
      ['editor/preview/PreviewPlayer.tsx', ['editor/timeline/gestures.ts']],
      ['editor/timeline/gestures.ts', ['editor/actions.ts']],
      ['editor/model/ops.ts', ['editor/model/ops.ts']],
    ]);
    expect(circles(bad)).toEqual([['editor/actions.ts', 'editor/preview/PreviewPlayer.tsx', 'editor/timeline/gestures.ts'], ['editor/model/ops.ts']]);
    expect(upwardArrows(bad)).toEqual(['editor/actions.ts → editor/preview/PreviewPlayer.tsx']);
    const sideways = new Map<string, string[]>([
      ['editor/EditorScreen.tsx', ['editor/inspector/ClipInspector.tsx', 'editor/text/TextPanel.tsx']],
      ['editor/text/TextPanel.tsx', ['editor/inspector/ClipInspector.tsx']],
    ]);
    expect(partsReachedFromBelow(sideways)).toEqual(['editor/text/TextPanel.tsx → editor/inspector/ClipInspector.tsx']);
  });
});
