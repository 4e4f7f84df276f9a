import { describe, expect, it } from "vitest";
import { emptyWorkspace } from "../board/document";
import type { CanvasNode, Workspace } from "../board/types";
import { consoleFixture } from "../app/testing/harness";
import { dropNeedsRefit, memberMoves, startFrameDrag, teamFrameAt } from "./frameDrag";

function board(): Workspace {
  const ws = emptyWorkspace("w1", "W", "/p");
  const card = (id: string, x: number, y: number): CanvasNode => ({ id, type: "terminal", position: { x, y }, data: { id } });
  return {
    ...ws,
    consoles: {
      a: consoleFixture("a", { teamId: "F" }),
      b: consoleFixture("b", { teamId: "F" }),
      c: consoleFixture("c"),
      d: consoleFixture("d", { teamId: "F" }),
    },
    teams: { F: { id: "F", name: "BUILD", role: "", color: "#f97316" } },
    nodes: [
      { id: "F", type: "team", position: { x: 76, y: 140 }, data: { teamId: "F" }, width: 1128, height: 424 },
      card("a", 100, 200),
      card("b", 660, 200),
      card("c", 2000, 2000),
      // "d" has no card (yet); it cannot follow.
    ],
  };
}

describe("team frame drag", () => {
  it("records the frame and every member card, and moves the members by the frame's offset", () => {
    const ws = board();
    const rec = startFrameDrag(ws, ws.nodes[0]!);
    expect([...rec.members.keys()]).toEqual(["a", "b"]);
    expect(memberMoves(rec, { x: 126, y: 110 })).toEqual([
      { type: "position", id: "a", position: { x: 150, y: 170 } },
      { type: "position", id: "b", position: { x: 710, y: 170 } },
    ]);
  });

  it("a drop refits after a frame or a team member moved, not after a lone card", () => {
    const ws = board();
    expect(dropNeedsRefit(ws, [{ id: "F", type: "team" }])).toBe(true);
    expect(dropNeedsRefit(ws, [{ id: "a", type: "terminal" }])).toBe(true);
    expect(dropNeedsRefit(ws, [{ id: "c", type: "terminal" }])).toBe(false);
    expect(dropNeedsRefit(ws, [{ id: "n", type: "note" }])).toBe(false);
  });

  it("finds the frame under a flow point, inside its box only", () => {
    const ws = board();
    expect(teamFrameAt(ws.nodes, { x: 600, y: 560 })).toBe("F");
    expect(teamFrameAt(ws.nodes, { x: 1300, y: 300 })).toBeUndefined();
  });
});
