import { expect, it } from "vitest";
import { createPlacement } from "../board/placement";
import { boardHarness, seedBoard } from "../app/testing/harness";
import { addWiredTeam } from "./wiredTeam";

function setup() {
  const h = boardHarness();
  seedBoard(h.board, {
    nodes: [{ id: "orc-aaaaaa", type: "orchestrator", position: { x: -20, y: 100 }, data: {}, width: 340, height: 460 }],
  });
  const placement = createPlacement({ board: h.board, git: h.ipc.git, logger: h.logger });
  return { ...h, placement };
}

it("places the team right of the cards, centred on the orchestrator, and wires its frame", async () => {
  const { board, placement } = setup();
  const teamId = await addWiredTeam(board, placement, "orc-aaaaaa", {
    name: " backend ",
    role: "API",
    color: "#22c55e",
    rolePrompt: "",
    slots: ["claude", "codex"],
  });
  const ws = board.getState().ws()!;
  expect(ws.teams[teamId]).toMatchObject({ name: "BACKEND", role: "API", color: "#22c55e" });
  const members = Object.values(ws.consoles);
  expect(members.map((c) => [c.cliId, c.teamId, c.rolePrompt])).toEqual([
    ["claude", teamId, "You are on the BACKEND team: API."],
    ["codex", teamId, "You are on the BACKEND team: API."],
  ]);
  const cards = ws.nodes.filter((n) => n.type === "terminal");
  // Left edge 160 right of the orchestrator's right edge (320); one row centred on its middle (330).
  expect(cards.map((n) => n.position)).toEqual([
    { x: 480, y: 160 },
    { x: 1040, y: 160 },
  ]);
  expect(ws.nodes[0]).toMatchObject({ id: teamId, type: "team" });
  expect(ws.edges).toMatchObject([{ source: "orc-aaaaaa", target: teamId }]);
});

it("a blank name becomes TEAM; without a colour the palette goes by the number of teams", async () => {
  const { board, placement } = setup();
  board.getState().addTeam({ name: "OLD", role: "", color: "#000" });
  const teamId = await addWiredTeam(board, placement, "orc-aaaaaa", { name: "  ", slots: ["claude"] });
  expect(board.getState().ws()!.teams[teamId]).toMatchObject({ name: "TEAM", role: "", color: "#22c55e" });
  expect(Object.values(board.getState().ws()!.consoles)[0]!.rolePrompt).toBeUndefined();
});
