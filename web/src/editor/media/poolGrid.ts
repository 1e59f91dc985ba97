// Geometry of the pool's grid: two equal columns of tiles whose height follows from the column's
// width, so the rows in view can be found from the scroll offset alone, without measuring a tile.

export const POOL_COLUMNS = 2;
export const POOL_PAD = 12;
export const POOL_GAP = 8;
/** The caption under the picture: 6 + 15 + 2 + 14 + 6. */
export const CAPTION_H = 43;
/** The tile's border, on each side. */
export const TILE_BORDER = 1;
/** Rows mounted beyond each edge of the view, so a fast wheel does not show empty rows. */
export const POOL_OVERSCAN = 3;
/**
 * The mounted rows start and end on multiples of this: a scroll changes them every other row
 * rather than on every row (each change costs the web view a repaint of the box), and never
 * mounts so many tiles at once that the frame that mounts them is late (blocks of 4 and 8 rows
 * were, on a fast fling).
 */
export const POOL_STEP = 2;

export interface PoolLayout {
  /** Width of one column (a tile's outer width). */
  colW: number;
  /** A tile's outer height: border, 16:9 picture, caption. */
  tileH: number;
  /** The picture's height inside the border. */
  pictureH: number;
  /** From one row's top to the next one's. */
  stride: number;
}

/** The tile size for a grid whose content box (inside its padding) is `contentW` wide. */
export function poolLayout(contentW: number): PoolLayout {
  const colW = Math.max(0, (contentW - POOL_GAP * (POOL_COLUMNS - 1)) / POOL_COLUMNS);
  const pictureH = (Math.max(0, colW - 2 * TILE_BORDER) * 9) / 16;
  const tileH = pictureH + CAPTION_H + 2 * TILE_BORDER;
  return { colW, tileH, pictureH, stride: tileH + POOL_GAP };
}

export const rowCount = (items: number) => Math.ceil(Math.max(0, items) / POOL_COLUMNS);

/** Height of all rows, without the grid's padding. */
export function contentHeight(items: number, layout: PoolLayout): number {
  const rows = rowCount(items);
  return rows === 0 ? 0 : rows * layout.tileH + (rows - 1) * POOL_GAP;
}

export interface RowRange {
  /** First mounted row. */
  first: number;
  /** One past the last mounted row (first === end: none). */
  end: number;
}

/**
 * The rows any part of which shows in a scroll box scrolled to `scrollTop` and `viewH` tall (its
 * client height, padding included).
 */
export function shownRows(scrollTop: number, viewH: number, items: number, layout: PoolLayout): RowRange {
  const rows = rowCount(items);
  if (rows === 0 || layout.stride <= 0) return { first: 0, end: 0 };
  // Row tops are measured from the end of the top padding.
  const top = Math.max(0, scrollTop - POOL_PAD);
  const bottom = Math.max(top, scrollTop + Math.max(0, viewH) - POOL_PAD);
  // A row shows when its top is above the view's bottom and its tile (not the gap) below the top.
  const first = Math.min(rows, Math.floor((top + POOL_GAP) / layout.stride));
  const end = Math.min(rows, Math.max(first, Math.ceil(bottom / layout.stride)));
  return { first, end };
}

/**
 * The rows to mount: those shown, `overscan` more each side, chosen for the block of `step` rows
 * the first shown row is in, so they change once every `step` rows of scrolling, both ends at once.
 */
export function rowRange(scrollTop: number, viewH: number, items: number, layout: PoolLayout, overscan = POOL_OVERSCAN, step = POOL_STEP): RowRange {
  const rows = rowCount(items);
  if (rows === 0 || layout.stride <= 0) return { first: 0, end: 0 };
  const q = Math.max(1, Math.floor(step));
  const block = Math.floor(shownRows(scrollTop, viewH, items, layout).first / q) * q;
  // The most rows a view this tall touches, wherever it starts.
  const span = Math.ceil(Math.max(0, viewH) / layout.stride) + 1;
  const first = Math.min(rows, Math.max(0, block - overscan));
  return { first, end: Math.min(rows, Math.max(first, block + q - 1 + span + overscan)) };
}

/** Where item `index` sits inside the rows' box. */
export function tileOrigin(index: number, layout: PoolLayout): { left: number; top: number } {
  const row = Math.floor(index / POOL_COLUMNS);
  const col = index % POOL_COLUMNS;
  return { left: col * (layout.colW + POOL_GAP), top: row * layout.stride };
}
