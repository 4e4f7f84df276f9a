import { describe, expect, it } from "vitest";
import { DOTS_STRETCH, dotsLayout, dotsPaint, dotsStretchable, dotsTransform } from "./dots";

describe("dotsLayout", () => {
  it.each([
    [[0, 0, 1]],
    [[137.5, -41, 1]],
    [[-5000.25, 3001, 0.1]],
    [[12, 7, 2]],
    [[-1, -1, 0.37]],
  ] as const)("puts a dot on board point 0 and starts the layer within one tile above-left of the stage, view %j", (t) => {
    const [tx, ty, zoom] = t;
    const l = dotsLayout(t, 22, 1.4);
    expect(l.tile).toBeCloseTo(22 * zoom);
    expect(l.radius).toBeCloseTo(0.7 * zoom);
    for (const [start, board0] of [
      [l.x, tx],
      [l.y, ty],
    ] as const) {
      expect(start).toBeGreaterThanOrEqual(-l.tile - 1e-9);
      expect(start).toBeLessThan(1e-9);
      const k = (board0 - (start + l.tile / 2)) / l.tile;
      expect(Math.abs(k - Math.round(k))).toBeLessThan(1e-6);
    }
  });

  it("changes only where the layer goes while the view pans", () => {
    const a = dotsLayout([10, 20, 0.5], 22, 1.4);
    const b = dotsLayout([-300.5, 77, 0.5], 22, 1.4);
    expect(dotsPaint(b, "red")).toEqual(dotsPaint(a, "red"));
    expect(dotsPaint(dotsLayout([10, 20, 0.6], 22, 1.4), "red")).not.toEqual(dotsPaint(a, "red"));
  });
});

describe("a layer painted for one zoom, shown at another", () => {
  const parse = (t: string) => {
    const m = /^translate\((-?[\d.e-]+)px, (-?[\d.e-]+)px\) scale\(([\d.e-]+)\)$/.exec(t);
    if (!m) throw new Error(`unexpected transform ${t}`);
    return { x: Number(m[1]), y: Number(m[2]), scale: Number(m[3]) };
  };

  it.each([
    // [view, painted for]
    [[0, 0, 1], 1],
    [[137.5, -41, 0.55], 1],
    [[-5000.25, 3001, 0.1], 0.2],
    [[12, 7, 2], 1],
    [[-1, -1, 0.37], 0.3],
  ] as const)("has the view's dots, board point 0 on one, and covers the stage, view %j painted for %d", (t, painted) => {
    expect(dotsStretchable(t[2], painted)).toBe(true);
    const { x, y, scale } = parse(dotsTransform(t, 22, 1.4, painted));
    const paintedTile = dotsLayout([0, 0, painted], 22, 1.4).tile;
    expect(scale * paintedTile).toBeCloseTo(22 * t[2]);
    const shown = dotsLayout(t, 22, 1.4);
    expect([x, y].every(Number.isInteger)).toBe(true);
    expect(Math.abs(x - shown.x)).toBeLessThanOrEqual(0.5);
    expect(Math.abs(y - shown.y)).toBeLessThanOrEqual(0.5);
    // The painted size, "calc(P% + Npx)", stretched, reaches past the stage's far edge (the
    // layer starts at most half a pixel right of where the view's dots start).
    const paint = dotsPaint(dotsLayout([0, 0, painted], 22, 1.4), "red");
    const [, pct, px] = /^calc\(([\d.]+)% \+ ([\d.]+)px\)$/.exec(paint.width) ?? [];
    for (const stage of [300, 1920]) expect(x + scale * ((Number(pct) / 100) * stage + Number(px))).toBeGreaterThanOrEqual(stage);
  });

  it.each([
    [1, 1, true],
    [DOTS_STRETCH.min, 1, true],
    [DOTS_STRETCH.min * 0.99, 1, false],
    [DOTS_STRETCH.max, 1, true],
    [DOTS_STRETCH.max * 1.01, 1, false],
    [0.5, Number.NaN, false],
  ])("zoom %d painted for %d can be stretched: %s", (zoom, painted, ok) => expect(dotsStretchable(zoom, painted)).toBe(ok));
});
