// The dot grid behind the board, laid out for a view. The dots sit on the
// board (every `gap` board units, `size` board units wide), so they move and
// scale with the view; the layer that draws them is painted only when the
// zoom changes and is only moved, never repainted, while the view pans.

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

/** The layer's paint for a layout: changes only with the zoom. */
export function dotsPaint(layout: Pick<DotsLayout, "tile" | "radius">, color: string): Record<string, string> {
  const { tile, radius } = layout;
  // A soft edge of one pixel keeps small dots round and visible.
  const edge = radius + 0.6;
  return {
    backgroundImage: `radial-gradient(circle at center, ${color} ${Math.max(0, radius - 0.4)}px, transparent ${edge}px)`,
    backgroundSize: `${tile}px ${tile}px`,
    width: `calc(100% + ${2 * tile}px)`,
    height: `calc(100% + ${2 * tile}px)`,
  };
}
