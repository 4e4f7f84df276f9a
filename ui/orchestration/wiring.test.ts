import { describe, expect, it } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { createWiringStore, toggleWire } from "./wiring";

function setup() {
  const { board } = boardHarness();
  seedBoard(board, {
    consoles: { T: consoleFixture("T") },
    teams: { F: { id: "F", name: "BUILD", role: "", color: "#f97316" } },
    nodes: [
      { id: "orc-aaaaaa", type: "orchestrator", position: { x: 0, y: 0 }, data: {} },
      { id: "T", type: "terminal", position: { x: 500, y: 0 }, data: { id: "T" } },
      { id: "F", type: "team", position: { x: 480, y: -60 }, data: { teamId: "F" } },
      { id: "N", type: "note", position: { x: 0, y: 600 }, data: {} },
    ],
  });
  const wiring = createWiringStore();
  return { board, wiring };
}

describe("toggleWire", () => {
  it("does nothing while no wiring is on", () => {
    const { board, wiring } = setup();
    expect(toggleWire(board, wiring, "T")).toBe(false);
    expect(board.getState().ws()!.edges).toEqual([]);
  });

  it("adds the wire from the orchestrator, and a second toggle removes it", () => {
    const { board, wiring } = setup();
    wiring.getState().start("orc-aaaaaa");
    expect(toggleWire(board, wiring, "T")).toBe(true);
    expect(board.getState().ws()!.edges).toMatchObject([{ source: "orc-aaaaaa", target: "T" }]);
    expect(toggleWire(board, wiring, "F")).toBe(true);
    expect(toggleWire(board, wiring, "T")).toBe(true);
    expect(board.getState().ws()!.edges).toMatchObject([{ source: "orc-aaaaaa", target: "F" }]);
  });

  it("refuses the orchestrator itself, other cards and unknown ids", () => {
    const { board, wiring } = setup();
    wiring.getState().start("orc-aaaaaa");
    for (const id of ["orc-aaaaaa", "N", "nope"]) expect(toggleWire(board, wiring, id)).toBe(false);
    expect(board.getState().ws()!.edges).toEqual([]);
    wiring.getState().stop();
    expect(wiring.getState().orcId).toBeNull();
  });
});
