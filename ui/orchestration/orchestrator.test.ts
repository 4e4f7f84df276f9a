import { expect, it } from "vitest";
import { boardHarness, seedBoard } from "../app/testing/harness";
import { sequentialIds } from "../app/testing/manualClock";
import { ensureOrchestrator } from "./orchestrator";

it("adds one orchestrator left of the cards at its card's size, and afterwards only selects it", () => {
  const { board } = boardHarness();
  seedBoard(board);
  const ids = sequentialIds("o");
  // A size of its own, so that only the definition can have given it.
  const cards = { orchestrator: { toolSize: { width: 333, height: 444 } } };
  ensureOrchestrator(board, ids, cards);
  const [orc] = board.getState().ws()!.nodes;
  expect(orc).toMatchObject({ type: "orchestrator", position: { x: -20, y: 100 }, width: 333, height: 444 });
  expect(orc!.id).toMatch(/^orc-.{6}$/);
  expect(orc!.data).toEqual({ id: orc!.id });

  board.getState().addNode("note", {}, { x: 2000, y: 0 });
  ensureOrchestrator(board, ids, cards);
  const nodes = board.getState().ws()!.nodes;
  expect(nodes.filter((n) => n.type === "orchestrator")).toHaveLength(1);
  expect(nodes.map((n) => [n.type, n.selected])).toEqual([
    ["orchestrator", true],
    ["note", false],
  ]);
});
