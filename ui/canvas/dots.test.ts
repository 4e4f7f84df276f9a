import { describe, expect, it } from "vitest";
import { dotsLayout, dotsPaint } from "./dots";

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
