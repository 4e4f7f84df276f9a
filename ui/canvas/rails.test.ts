import { describe, expect, it } from "vitest";
import type { BoardState } from "../board/boardStore";
import { badgeCount, badgeText } from "./rails";

const state = {} as BoardState;

describe("rail badges", () => {
  it.each([
    [0, null],
    [-2, null],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [150, "99+"],
  ])("%i reads %j", (n, text) => {
    expect(badgeText(n)).toBe(text);
  });

  it("a badge that throws, or answers no number, counts as 0", () => {
    expect(badgeCount({ badge: () => { throw new Error("no workspace"); } }, state)).toBe(0);
    expect(badgeCount({ badge: () => Number.NaN }, state)).toBe(0);
    expect(badgeCount({}, state)).toBe(0);
    expect(badgeCount({ badge: () => 7 }, state)).toBe(7);
  });
});
