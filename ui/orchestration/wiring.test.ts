import { describe, expect, it } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { createPlacement } from "../board/placement";
import {
  addressedConsoles,
  createWiringStore,
  newTeamPosition,
  spawnWiredTeam,
  wireClick,
  wiredTargets,
  wireNewConsole,
} from "./wiring";

const ORC = "orc-aaaaaa";

function setup(edges: { source: string; target: string }[] = []) {
  const h = boardHarness();
  seedBoard(h.board, {
    consoles: {
      T: consoleFixture("T", { name: "scout" }),
      U: consoleFixture("U", { teamId: "F" }),
      V: consoleFixture("V", { teamId: "F" }),
    },
    teams: { F: { id: "F", name: "BUILD", role: "", color: "#f97316" } },
    nodes: [
      { id: ORC, type: "orchestrator", position: { x: -20, y: 100 }, data: {}, width: 340, height: 460 },
      { id: "T", type: "terminal", position: { x: 500, y: 0 }, data: { id: "T" } },
      { id: "F", type: "team", position: { x: 480, y: -60 }, data: { teamId: "F" } },
      { id: "N", type: "note", position: { x: 0, y: 600 }, data: {} },
    ],
    edges: edges.map((e, i) => ({ id: `e${i}`, ...e })),
  });
  const wiring = createWiringStore();
  const placement = createPlacement({ board: h.board, git: h.ipc.git, logger: h.logger });
  return { ...h, wiring, placement, ws: () => h.board.getState().ws()! };
}

describe("wiring mode", () => {
  it("toggles wires only while on, only to terminal cards and team frames, never to the orchestrator", () => {
    const { board, wiring, ws } = setup();
    expect(wireClick(board, wiring, "T")).toBe(false);
    wiring.getState().start(ORC);
    for (const id of [ORC, "N", "nope"]) expect(wireClick(board, wiring, id)).toBe(false);
    expect(ws().edges).toEqual([]);

    expect(wireClick(board, wiring, "T")).toBe(true);
    expect(wireClick(board, wiring, "F")).toBe(true);
    expect(ws().edges).toMatchObject([
      { source: ORC, target: "T" },
      { source: ORC, target: "F" },
    ]);
    // A second press on the same card removes its wire.
    expect(wireClick(board, wiring, "T")).toBe(true);
    expect(ws().edges).toMatchObject([{ source: ORC, target: "F" }]);
    wiring.getState().stop();
    expect(wiring.getState().orcId).toBeNull();
    expect(wireClick(board, wiring, "T")).toBe(false);
  });
});

describe("addressing", () => {
  it.each([
    ["no wires: everything, not wired", [], false, ["T", "U", "V"], ["F"]],
    ["a wired team: its members", [{ source: ORC, target: "F" }], true, ["U", "V"], ["F"]],
    ["a wired console", [{ source: ORC, target: "T" }], true, ["T"], []],
    [
      "a member wired directly and through its team is there once",
      [{ source: ORC, target: "U" }, { source: ORC, target: "F" }],
      true,
      ["U", "V"],
      ["F"],
    ],
  ])("%s", (_, edges, wired, consoles, teamIds) => {
    const { ws } = setup(edges);
    const a = addressedConsoles(ws());
    expect([a.wired, a.consoles.map((c) => c.id), a.teamIds]).toEqual([wired, consoles, teamIds]);
    expect(wiredTargets(ws()).size).toBe(edges.length);
  });

  it("wireNewConsole wires only for an orchestrator that already has wires", () => {
    const bare = setup();
    expect(wireNewConsole(bare.board, "T")).toBe(false);
    expect(bare.ws().edges).toEqual([]);
    const wired = setup([{ source: ORC, target: "F" }]);
    expect(wireNewConsole(wired.board, "T")).toBe(true);
    expect(wired.ws().edges.map((e) => e.target)).toEqual(["F", "T"]);
  });
});

describe("wired teams", () => {
  it("places a new team right of everything, level with the orchestrator", () => {
    const { ws } = setup();
    // The right-most card is a terminal at 500 + 520; one row of two: W 1080, H 340.
    expect(newTeamPosition(ws(), ORC, 2)).toEqual({ x: 1020 + 160 + 540, y: 330 });
    // Four consoles make two rows (H 720): the centre moves down by 190.
    expect(newTeamPosition(ws(), ORC, 4)).toEqual({ x: 1020 + 160 + 540, y: 330 + 190 });
    // Nothing but the orchestrator: 400 right of its x, or its right edge when that is further.
    expect(newTeamPosition({ ...ws(), nodes: [ws().nodes[0]!] }, ORC, 1)).toEqual({ x: 380 + 160 + 260, y: 330 });
    expect(newTeamPosition({ ...ws(), nodes: [] }, ORC, 1)).toEqual({ x: 400 + 160 + 260, y: 300 });
  });

  it("spawnWiredTeam names QA with its role prompt, takes the palette by team count and wires the frame", async () => {
    const { board, placement, ws } = setup();
    const teamId = await spawnWiredTeam(board, placement, ORC, { name: "qa", role: "testing", count: 2 });
    expect(ws().teams[teamId]).toMatchObject({ name: "QA", role: "testing", color: "#22c55e" });
    const members = Object.values(ws().consoles).filter((c) => c.teamId === teamId);
    expect(members.map((c) => [c.cliId, c.rolePrompt])).toEqual([
      ["claude", "You are on the QA team: testing."],
      ["claude", "You are on the QA team: testing."],
    ]);
    expect(ws().edges).toMatchObject([{ source: ORC, target: teamId }]);
    const blank = await spawnWiredTeam(board, placement, ORC, { name: "  ", slots: ["codex"] });
    expect(ws().teams[blank]).toMatchObject({ name: "TEAM", color: "#3b82f6" });
    expect(Object.values(ws().consoles).find((c) => c.teamId === blank)?.rolePrompt).toBeUndefined();
  });
});
