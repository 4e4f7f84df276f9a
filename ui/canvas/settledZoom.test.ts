import { describe, expect, it } from "vitest";
import { ManualClock } from "../app/testing/manualClock";
import { followSettledZoom, gripScale } from "./settledZoom";

describe("gripScale", () => {
  it.each([
    [1, 1],
    [2, 1],
    [0.5, 2],
    [0.1, 10],
  ])("at zoom %d is %d", (zoom, scale) => expect(gripScale(zoom)).toBeCloseTo(scale));
});

describe("followSettledZoom", () => {
  it("applies the first zoom at once and later ones only once they settle", async () => {
    const clock = new ManualClock();
    const seen: number[] = [];
    const f = followSettledZoom(clock, 100, (z) => seen.push(z));
    f.zoom(1);
    expect(seen).toEqual([1]);
    for (const z of [0.9, 0.8, 0.7]) {
      f.zoom(z);
      await clock.advance(50);
    }
    expect(seen).toEqual([1]);
    await clock.advance(60);
    expect(seen).toEqual([1, 0.7]);
  });

  it("ignores pans and a zoom that comes back to where it was", async () => {
    const clock = new ManualClock();
    const seen: number[] = [];
    const f = followSettledZoom(clock, 100, (z) => seen.push(z));
    f.zoom(1);
    f.zoom(1);
    f.zoom(0.5);
    f.zoom(1);
    await clock.advance(200);
    expect(seen).toEqual([1]);
  });

  it("applies nothing after dispose", async () => {
    const clock = new ManualClock();
    const seen: number[] = [];
    const f = followSettledZoom(clock, 100, (z) => seen.push(z));
    f.zoom(1);
    f.zoom(0.5);
    f.dispose();
    await clock.advance(200);
    expect(seen).toEqual([1]);
  });
});
