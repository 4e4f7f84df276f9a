import { expect, it } from "vitest";
import { ManualClock } from "../app/testing/manualClock";
import { delayedFit, pickFolder } from "./actions";

it("the delayed fit comes 120 ms later, padded, at most at zoom 1, animated over 500 ms", async () => {
  const clock = new ManualClock();
  const fits: unknown[] = [];
  delayedFit(clock, (opts) => fits.push(opts));
  await clock.advance(119);
  expect(fits).toEqual([]);
  await clock.advance(1);
  expect(fits).toEqual([{ padding: 0.15, maxZoom: 1, duration: 500 }]);
});

it("a failed or cancelled folder pick counts as no folder", async () => {
  expect(await pickFolder({ pickFolder: () => Promise.resolve("/a") })).toBe("/a");
  expect(await pickFolder({ pickFolder: () => Promise.resolve(null) })).toBeNull();
  expect(await pickFolder({ pickFolder: () => Promise.reject("no dialog") })).toBeNull();
});
