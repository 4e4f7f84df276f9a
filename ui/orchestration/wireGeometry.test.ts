import { expect, it } from "vitest";
import { consoleFixture } from "../app/testing/harness";
import { emptyWorkspace } from "../board/document";
import { anchorFacing, wireKey } from "./wireGeometry";

const orc = { x: 0, y: 0, w: 340, h: 460 };

it.each([
  ["far right and much lower: side anchors", { x: 1200, y: 900, w: 520, h: 340 }, { x: 340, y: 442, side: "right" }, { x: 1200, y: 918, side: "left" }],
  ["straight below: bottom and top", { x: 0, y: 900, w: 340, h: 340 }, { x: 170, y: 460, side: "bottom" }, { x: 170, y: 900, side: "top" }],
  ["to the left at the same height: left and right", { x: -800, y: 60, w: 520, h: 340 }, { x: 0, y: 230, side: "left" }, { x: -280, y: 230, side: "right" }],
])("%s", (_, other, fromOrc, fromOther) => {
  expect(anchorFacing(orc, other)).toEqual(fromOrc);
  expect(anchorFacing(other, orc)).toEqual(fromOther);
});

it("an unmeasured card counts as zero-sized without dividing by zero", () => {
  expect(anchorFacing({ x: 0, y: 0, w: 0, h: 0 }, { x: 0, y: 500, w: 0, h: 0 })).toEqual({ x: 0, y: 0, side: "bottom" });
});

it("a wire takes its team's colour and goes live with one working member; a teamless console has none", () => {
  const ws = {
    ...emptyWorkspace("w", "W", "/p"),
    teams: { t: { id: "t", name: "QA", role: "", color: "#3b82f6" } },
    consoles: {
      a: consoleFixture("a", { teamId: "t", status: "working" }),
      b: consoleFixture("b", { teamId: "t" }),
      c: consoleFixture("c"),
    },
  };
  expect(wireKey(ws, "t")).toBe("#3b82f6|1|2");
  expect(wireKey(ws, "b")).toBe("#3b82f6|0|1");
  expect(wireKey(ws, "c")).toBe("|0|1");
  expect(wireKey(ws, "gone")).toBe("|0|0");
});
