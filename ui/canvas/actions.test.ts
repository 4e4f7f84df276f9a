import { expect, it } from "vitest";
import { boardHarness, seedBoard } from "../app/testing/harness";
import { ManualClock } from "../app/testing/manualClock";
import { delayedFit, fitShown, pickFolder } from "./actions";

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

it("fitting an empty workspace asks nothing of the canvas (a held request would fire later elsewhere)", () => {
  const { board } = boardHarness();
  seedBoard(board);
  const fits: unknown[] = [];
  fitShown(board, (o) => fits.push(o), { padding: 0.2, duration: 0 });
  expect(fits).toEqual([]);
  board.getState().addNode("note");
  fitShown(board, (o) => fits.push(o), { padding: 0.2, duration: 0 });
  expect(fits).toEqual([{ padding: 0.2, duration: 0 }]);
});
