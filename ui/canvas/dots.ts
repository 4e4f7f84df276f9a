// The dot grid behind the board, laid out for a view. The dots sit on the
// board (every `gap` board units, `size` board units wide), so they move and
// scale with the view. The element that draws them is styled for one zoom and
// only moved and stretched while the view pans and zooms; it is styled again
// once the zoom settles, or when it would be stretched too far.

export interface DotsLayout {
  /** Screen pixels between two dots. */
  tile: number;
  /** Screen radius of a dot. */
  radius: number;
  /** Where the layer's top-left corner goes: at most one tile left of and above the stage. */
  x: number;
  y: number;
}

/** Where the dots of a view `[x, y, zoom]` fall on the screen. */
export function dotsLayout(transform: readonly [number, number, number], gap: number, size: number): DotsLayout {
  const [x, y, zoom] = transform;
  const tile = gap * zoom;
  // A dot sits in the middle of each tile; board point 0 is a dot.
  const start = (v: number) => ((((v - tile / 2) % tile) + tile) % tile) - tile;
  return { tile, radius: (size * zoom) / 2, x: start(x), y: start(y) };
}

/**
 * How far a painted layer may be stretched (the view's zoom over the zoom it
 * was painted for) before it is painted again: shrunk to half it still covers
 * the stage, grown to twice its dots are still round enough for a moment.
 */
export const DOTS_STRETCH = { min: 0.5, max: 2 } as const;

/** The layer's paint for a layout: changes only with the zoom. */
export function dotsPaint(layout: Pick<DotsLayout, "tile" | "radius">, color: string): Record<string, string> {
  const { tile, radius } = layout;
  // A soft edge of one pixel keeps small dots round and visible.
  const edge = radius + 0.6;
  // Large enough to cover the stage when shrunk as far as it may be.
  const cover = 100 / DOTS_STRETCH.min;
  return {
    backgroundImage: `radial-gradient(circle at center, ${color} ${Math.max(0, radius - 0.4)}px, transparent ${edge}px)`,
    backgroundSize: `${tile}px ${tile}px`,
    width: `calc(${cover}% + ${2 * tile}px)`,
    height: `calc(${cover}% + ${2 * tile}px)`,
  };
}

/** Whether a layer painted for `paintedZoom` can be shown at `zoom` by stretching it. */
export function dotsStretchable(zoom: number, paintedZoom: number): boolean {
  const s = zoom / paintedZoom;
  return s >= DOTS_STRETCH.min && s <= DOTS_STRETCH.max;
}

/**
 * The pattern's transform for a view when it was painted for `paintedZoom`:
 * moved to where the view's dots start and stretched to the view's tile, its
 * top-left corner fixed. The move is by whole pixels, so that a layer shown
 * at the zoom it was painted for lands pixel for pixel and its dots stay crisp.
 * A plain 2D transform: the pattern is painted with the board behind the cards,
 * never composited on a layer of its own (see BoardDots).
 */
export function dotsTransform(
  transform: readonly [number, number, number],
  gap: number,
  size: number,
  paintedZoom: number,
): string {
  const { x, y } = dotsLayout(transform, gap, size);
  const scale = transform[2] / paintedZoom;
  return `translate(${Math.round(x)}px, ${Math.round(y)}px) scale(${scale})`;

}
