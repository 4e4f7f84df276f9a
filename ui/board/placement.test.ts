import { describe, expect, it } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { agentSlug, folderName, gridPositions, teamColumns, teamGridPositions, withTeamFrames } from "./geometry";
import { createPlacement, freeNames } from "./placement";
import type { CanvasNode, Console } from "./types";
import { emptyWorkspace } from "./document";
import { defaultAgentNames } from "./names";

describe("grids", () => {
  it.each([
    ["4 in 2 columns around (1000,1000)", gridPositions(4, { x: 1000, y: 1000 }, 2), [[460, 640], [1020, 640], [460, 1020], [1020, 1020]]],
    ["1 around (0,0)", gridPositions(1, { x: 0, y: 0 }), [[-260, -170]]],
    ["3 with the default columns", gridPositions(3, { x: 0, y: 0 }), [[-540, -360], [20, -360], [-540, 20]]],
    ["team grid of 5 around (0,0)", teamGridPositions(5, { x: 0, y: 0 }), [[-820, -360], [-260, -360], [300, -360], [-540, 20], [20, 20]]],
    ["team grid of 2 clamps 9 columns to 2", teamGridPositions(2, { x: 0, y: 0 }, 9), [[-540, -170], [20, -170]]],
  ])("%s", (_label, positions, expected) => {
    expect(positions.map((p) => [p.x, p.y])).toEqual(expected);
  });

  it.each([[1, 1], [2, 2], [3, 3], [4, 2], [5, 3], [6, 3], [7, 4], [12, 4]])("teamColumns(%i) = %i", (n, cols) => {
    expect(teamColumns(n)).toBe(cols);
  });
});

describe("team frames", () => {
  const ws = (nodes: CanvasNode[], consoles: Record<string, Console>, teams: string[]) => ({
    ...emptyWorkspace("w", "W", "/p"),
    nodes,
    consoles,
    teams: Object.fromEntries(teams.map((t) => [t, { id: t, name: t, role: "", color: "#fff" }])),
  });
  const term = (id: string, x: number, y: number, extra: Partial<CanvasNode> = {}): CanvasNode => ({
    id,
    type: "terminal",
    position: { x, y },
    data: { id },
    ...extra,
  });

  it.each([
    {
      label: "one 520 x 340 member at (100,200)",
      members: [term("a", 100, 200, { width: 520, height: 340 })],
      frame: { position: { x: 76, y: 140 }, width: 568, height: 424 },
    },
    {
      label: "two members, the measured size winning",
      members: [term("a", 0, 0), term("b", 600, 100, { width: 100, measured: { width: 300, height: 200 } })],
      frame: { position: { x: -24, y: -60 }, width: 948, height: 424 },
    },
  ])("$label", ({ members, frame }) => {
    const consoles = Object.fromEntries(members.map((m) => [m.id, consoleFixture(m.id, { teamId: "T" })]));
    const nodes = withTeamFrames(ws([{ id: "note", type: "note", position: { x: 0, y: 0 }, data: {} }, ...members], consoles, ["T"]));
    expect(nodes[0]).toEqual({
      id: "T",
      type: "team",
      data: { teamId: "T" },
      ...frame,
      style: { width: frame.width, height: frame.height },
      zIndex: -1,
    });
    expect(nodes.slice(1).map((n) => n.id)).toEqual(["note", ...members.map((m) => m.id)]);
  });

  it("keeps an existing frame's extra fields, puts frames first in team order and drops memberless frames", () => {
    const consoles = { a: consoleFixture("a", { teamId: "T2" }), b: consoleFixture("b", { teamId: "T1" }) };
    const nodes = withTeamFrames(
      ws(
        [
          term("a", 0, 0),
          { id: "T2", type: "team", position: { x: 9, y: 9 }, data: { teamId: "T2", label: "kept" }, className: "x" },
          term("b", 1000, 0),
          { id: "T3", type: "team", position: { x: 0, y: 0 }, data: {} },
        ],
        consoles,
        ["T1", "T2", "T3"],
      ),
    );
    expect(nodes.map((n) => n.id)).toEqual(["T1", "T2", "a", "b"]);
    expect(nodes[1]).toMatchObject({ className: "x", data: { teamId: "T2", label: "kept" } });
  });
});

describe("names and slugs", () => {
  it.each([
    [["pip", "Otto"], 2, ["Dax", "Maya"]],
    [[], 1, ["Pip"]],
  ])("freeNames with %j in use", (used, n, expected) => {
    expect(freeNames(used.map((name, i) => consoleFixture(`c${i}`, { name })), n)).toEqual(expected);
  });

  it("continues with Agent numbers past the default names", () => {
    const used = [...defaultAgentNames, "Agent 21"].map((name, i) => consoleFixture(`c${i}`, { name }));
    expect(freeNames(used, 1)).toEqual(["Agent 22"]);
  });

  it.each([
    ["Zoë Backend!", "zoe-backend"],
    ["!!!", "agent"],
    ["Pip", "pip"],
  ])("agentSlug(%j) = %j", (name, slug) => {
    expect(agentSlug(name)).toBe(slug);
  });

  it.each([
    ["/home/ada/project/", "project"],
    ["C:\\code\\app", "app"],
    ["/", "/"],
  ])("folderName(%j) = %j", (path, name) => {
    expect(folderName(path)).toBe(name);
  });
});

describe("spawnConsoles", () => {
  function setup() {
    const h = boardHarness();
    seedBoard(h.board);
    const placement = createPlacement({ board: h.board, git: h.ipc.git, logger: { warn: () => {} } });
    return { ...h, placement };
  }

  it("gives each agent its own worktree; a failed one starts in the workspace folder", async () => {
    const { bridge, board, placement } = setup();
    bridge.handle("git_worktree_add", (args) => {
      const { name } = args as { name: string };
      if (name === "otto") return Promise.reject("path already exists: /home/ada/project-worktrees/otto");
      return `/home/ada/project-worktrees/${name}`;
    });
    const ids = await placement.spawnConsoles({ cliId: "codex", count: 2, center: { x: 0, y: 0 }, worktree: true, names: ["Pip", "Otto"] });
    expect(bridge.argsOf("git_worktree_add")).toEqual([
      { cwd: "/home/ada/project", name: "pip" },
      { cwd: "/home/ada/project", name: "otto" },
    ]);
    const consoles = board.getState().ws()!.consoles;
    expect(consoles[ids[0]!]).toMatchObject({ name: "Pip", cliId: "codex", cwd: "/home/ada/project-worktrees/pip", worktree: "/home/ada/project-worktrees/pip" });
    expect(consoles[ids[1]!]).toMatchObject({ name: "Otto", cwd: "/home/ada/project" });
    expect("worktree" in consoles[ids[1]!]!).toBe(false);
  });

  it("places a composed team in a centred grid, one CLI per slot, inside its frame", async () => {
    const { board, placement } = setup();
    const teamId = await placement.spawnComposedTeam(
      { name: " qa ", role: " Tests ", color: "#eab308", rolePrompt: "  ", slots: ["claude", "codex", "gemini", "shell", "nope"], worktree: false },
      { x: 0, y: 0 },
    );
    const ws = board.getState().ws()!;
    expect(ws.teams[teamId]).toEqual({ id: teamId, name: "QA", role: "Tests", color: "#eab308" });
    const consoles = Object.values(ws.consoles);
    expect(consoles.map((c) => [c.name, c.cliId, c.teamId, c.rolePrompt])).toEqual([
      ["Pip", "claude", teamId, undefined],
      ["Otto", "codex", teamId, undefined],
      ["Dax", "gemini", teamId, undefined],
      ["Maya", "shell", teamId, undefined],
      ["Juno", "claude", teamId, undefined],
    ]);
    expect(ws.nodes[0]).toMatchObject({ id: teamId, type: "team", position: { x: -844, y: -420 } });
    expect(ws.nodes.slice(1).map((n) => [n.position.x, n.position.y])).toEqual([[-820, -360], [-260, -360], [300, -360], [-540, 20], [20, 20]]);
  });

  it("duplicates a console beside its card without its worktree field", () => {
    const { board, placement } = setup();
    board.getState().addConsole({ id: "src00001", name: "Pip", cliId: "aider", cwd: "/wt/pip", worktree: "/wt/pip" }, { x: 100, y: 100 });
    const copy = placement.duplicateConsole("src00001")!;
    const ws = board.getState().ws()!;
    expect(ws.consoles[copy]).toMatchObject({ name: "Otto", cliId: "aider", command: "aider", cwd: "/wt/pip" });
    expect("worktree" in ws.consoles[copy]!).toBe(false);
    expect(ws.nodes.find((n) => n.id === copy)!.position).toEqual({ x: 660, y: 100 });
    expect(placement.duplicateConsole("missing")).toBeUndefined();
  });
});
