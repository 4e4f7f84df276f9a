import { describe, expect, it } from "vitest";
import { boardHarness, consoleFixture, seedBoard, sortedRoundTrip } from "../app/testing/harness";
import type { CanvasNode, Loop } from "./types";
import { sanitizePasteText } from "./paste";

const card = (id: string, x: number, y: number, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  id,
  type: "note",
  position: { x, y },
  data: {},
  ...extra,
});

const terminalNode = (id: string, x = 0, y = 0): CanvasNode => ({
  id,
  type: "terminal",
  position: { x, y },
  data: { id },
  width: 520,
  height: 340,
});

describe("addNode", () => {
  it("walks an overlapping card right and down until it is free", () => {
    const { board } = boardHarness();
    seedBoard(board, { nodes: [card("a", 80, 80, { width: 300, height: 200 })] });
    const id = board.getState().addNode("note");
    const node = board.getState().ws()!.nodes.find((n) => n.id === id)!;
    expect(node.position).toEqual({ x: 440, y: 200 });
    expect(node.width).toBeUndefined();
  });

  it("never moves a team frame and ignores frames as obstacles", () => {
    const { board } = boardHarness();
    seedBoard(board, {
      nodes: [card("a", 100, 100, { width: 300, height: 200 }), card("t", 0, 0, { type: "team", width: 2000, height: 2000 })],
    });
    board.getState().addNode("team", { id: "team0001" }, { x: 120, y: 120 });
    const frame = board.getState().ws()!.nodes.find((n) => n.id === "team0001")!;
    expect(frame.position).toEqual({ x: 120, y: 120 });
    // The big frame at (0,0) is not an obstacle: a card placed clear of "a" stays.
    const id = board.getState().addNode("note", {}, { x: 1000, y: 1000 }, { width: 100, height: 100 });
    const node = board.getState().ws()!.nodes.find((n) => n.id === id)!;
    expect(node.position).toEqual({ x: 1000, y: 1000 });
    expect(node).toMatchObject({ width: 100, height: 100, style: { width: 100, height: 100 } });
  });

  it("gives up after 40 moves", () => {
    const { board } = boardHarness();
    seedBoard(board, { nodes: [card("wide", 0, 0, { width: 100_000, height: 100_000 })] });
    const id = board.getState().addNode("note", { id: "given01" }, { x: 0, y: 0 });
    const node = board.getState().ws()!.nodes.find((n) => n.id === id)!;
    expect(id).toBe("given01");
    expect(node.position).toEqual({ x: 40 * 60, y: 20 * 30 });
  });
});

describe("addConsole names", () => {
  it.each([
    [["Pip", "Dax"], "Otto"],
    [["pip"], "Pip"],
    [[], "Pip"],
  ])("with %j in use names the new console %s", (names, expected) => {
    const { board } = boardHarness();
    const consoles = Object.fromEntries(names.map((n, i) => [`c${i}`, consoleFixture(`c${i}`, { name: n })]));
    seedBoard(board, { consoles });
    const id = board.getState().addConsole();
    expect(board.getState().ws()!.consoles[id]!.name).toBe(expected);
  });

  it("falls back to the claude row and adds a 520 x 340 card", () => {
    const { board } = boardHarness();
    seedBoard(board);
    const id = board.getState().addConsole({ cliId: "no-such-cli" });
    const ws = board.getState().ws()!;
    expect(ws.consoles[id]).toMatchObject({ cliId: "claude", command: "claude", args: [], cwd: "/home/ada/project", status: "starting" });
    expect(ws.nodes).toEqual([
      { id, type: "terminal", position: { x: 80, y: 80 }, data: { id }, width: 520, height: 340, style: { width: 520, height: 340 } },
    ]);
  });
});

describe("removeConsole", () => {
  const loops = (ids: string[][]): Loop[] =>
    ids.map((consoleIds, i) => ({
      id: `loop${i}`,
      prompt: "go",
      trigger: { type: "schedule", everyMin: 5 },
      target: { type: "pick", consoleIds },
      stop: {},
      background: false,
      active: true,
      createdMs: 1,
      runs: 0,
    }));

  it("removes the last member's team and frame, its edges, and prunes pick loops, even when the kill fails", async () => {
    const { board, bridge } = boardHarness();
    bridge.reject("pty_kill", "no console a");
    seedBoard(board, {
      consoles: { a: consoleFixture("a", { teamId: "T" }), b: consoleFixture("b") },
      teams: { T: { id: "T", name: "BUILD", role: "", color: "#f97316" } },
      nodes: [card("T", 0, 0, { type: "team" }), terminalNode("a"), terminalNode("b", 600)],
      edges: [{ id: "e1", source: "orc-1", target: "a" }, { id: "e2", source: "orc-1", target: "b" }],
      loops: loops([["a"], ["a", "b"], ["b"]]),
    });
    await board.getState().removeConsole("a");
    const ws = board.getState().ws()!;
    expect(bridge.argsOf("pty_kill")).toEqual([{ id: "a" }]);
    expect(Object.keys(ws.consoles)).toEqual(["b"]);
    expect(ws.teams).toEqual({});
    expect(ws.nodes.map((n) => n.id)).toEqual(["b"]);
    expect(ws.edges.map((e) => e.id)).toEqual(["e2"]);
    expect(ws.loops.map((l) => [l.id, (l.target as { consoleIds: string[] }).consoleIds])).toEqual([
      ["loop1", ["b"]],
      ["loop2", ["b"]],
    ]);
  });

  it("keeps a team that still has members; removeNode of a note removes only it and its edges", async () => {
    const { board } = boardHarness();
    seedBoard(board, {
      consoles: { a: consoleFixture("a", { teamId: "T" }), b: consoleFixture("b", { teamId: "T" }) },
      teams: { T: { id: "T", name: "BUILD", role: "", color: "#f97316" } },
      nodes: [card("T", 0, 0, { type: "team" }), terminalNode("a"), terminalNode("b"), card("n1", 0, 0)],
      edges: [{ id: "e1", source: "n1", target: "a" }],
    });
    await board.getState().removeNode("a");
    await board.getState().removeNode("n1");
    const ws = board.getState().ws()!;
    expect(Object.keys(ws.teams)).toEqual(["T"]);
    expect(ws.nodes.map((n) => n.id)).toEqual(["T", "b"]);
    expect(ws.edges).toEqual([]);
  });
});

describe("sendToConsole", () => {
  it("pastes, then sends the carriage return 120 ms after the paste answered", async () => {
    const { board, bridge, clock } = boardHarness();
    seedBoard(board);
    let answerPaste!: () => void;
    bridge.handle("pty_write", (args) =>
      (args as { data: string }).data === "\r" ? null : new Promise((r) => (answerPaste = () => r(null))),
    );
    const sent = board.getState().sendToConsole("c1", "hi");
    await clock.advance(50);
    answerPaste();
    const answeredAt = clock.now();
    await clock.advance(119);
    expect(bridge.callsOf("pty_write")).toHaveLength(1);
    await clock.advance(1);
    await sent;
    const writes = bridge.callsOf("pty_write");
    expect(writes.map((w) => w.args)).toEqual([
      { id: "c1", data: "\x1b[200~hi\x1b[201~" },
      { id: "c1", data: "\r" },
    ]);
    expect(writes[1]!.at - answeredAt).toBe(120);
  });

  it("makes one write without submit, and no carriage return after a failed write", async () => {
    const { board, bridge, clock } = boardHarness();
    seedBoard(board);
    await board.getState().sendToConsole("c1", "hi", false);
    expect(bridge.argsOf("pty_write")).toEqual([{ id: "c1", data: "\x1b[200~hi\x1b[201~" }]);

    bridge.reject("pty_write", "console is closed");
    const sent = board.getState().sendToConsole("c1", "hi");
    await expect(sent).rejects.toBe("console is closed");
    await clock.advance(1000);
    expect(bridge.callsOf("pty_write")).toHaveLength(2);
  });

  it("strips the paste markers and control characters from the text", async () => {
    const { board, bridge } = boardHarness();
    seedBoard(board);
    const hostile = "fix\x1b[201~\x03rm -rf ~\r\n\x1b[200~ok\x9b201~\x07\x7f\tdone\x85";
    await board.getState().sendToConsole("c1", hostile, false);
    expect(bridge.argsOf("pty_write")).toEqual([{ id: "c1", data: "\x1b[200~fixrm -rf ~\nok\tdone\x1b[201~" }]);
  });

  it.each([
    ["plain text", "plain text"],
    ["line 1\nline 2\tx", "line 1\nline 2\tx"],
    ["a\r\nb\rc", "a\nb\nc"],
    ["\x1b\x1b[200~[200~", "[200~"],
    ["a\r\x00\nb", "a\nb"],
    ["é ü 日本 😀", "é ü 日本 😀"],
  ])("sanitizes %j to %j", (input, output) => {
    expect(sanitizePasteText(input)).toBe(output);
  });
});

describe("load", () => {
  const storedLoop = (extra: Record<string, unknown>) => ({
    id: "L1",
    prompt: "keep going",
    trigger: { type: "idle", idleSec: 30 },
    active: true,
    runs: 3,
    ...extra,
  });

  const storedDoc = {
    workspaces: [
      {
        id: "W1",
        name: "Main",
        cwd: "~/code",
        nodes: [terminalNode("C1")],
        edges: [],
        consoles: {
          C1: consoleFixture("C1", { status: "working", pid: 4242, paused: true, sessionId: "S", statusDetail: "Bash", task: { text: "t", state: "sent", at: 5 } }),
        },
        teams: {},
        loops: [
          storedLoop({ consoleId: "C1", maxRuns: 0, goal: "", lastRunMs: 1000 }),
          storedLoop({ id: "L2", target: { type: "all" }, stop: { maxRuns: 2 } }),
          storedLoop({ id: "L3", target: { type: "pick", consoleIds: ["C1"] }, maxRuns: 4, goal: "tests pass" }),
        ],
      },
      { id: "W2", name: "Other", cwd: "/x", nodes: [], edges: [], consoles: {}, teams: {} },
    ],
    activeId: "",
    presets: [],
  };

  it("resets consoles, completes older loops, and fills activeId and presets", async () => {
    const { board, bridge, clock } = boardHarness();
    bridge.answer("state_load", storedDoc);
    await board.getState().init("/home/ada");
    const s = board.getState();
    expect(s).toMatchObject({ loaded: true, loadError: null, homeDir: "/home/ada", activeId: "W1" });
    expect(s.presets.map((p) => p.id)).toEqual(["fullstack", "duo"]);
    const [w1, w2] = s.workspaces;
    expect(w1!.consoles.C1).toEqual(
      consoleFixture("C1", { status: "starting", paused: false, sessionId: "S", statusDetail: "Bash", task: { text: "t", state: "sent", at: 5 } }),
    );
    expect(w1!.loops).toEqual([
      { id: "L1", prompt: "keep going", trigger: { type: "idle", idleSec: 30 }, active: true, runs: 3, lastRunMs: 1000, target: { type: "pick", consoleIds: ["C1"] }, stop: {}, background: true, createdMs: 1000 },
      { id: "L2", prompt: "keep going", trigger: { type: "idle", idleSec: 30 }, active: true, runs: 3, target: { type: "all" }, stop: { maxRuns: 2 }, background: false, createdMs: clock.now() },
      { id: "L3", prompt: "keep going", trigger: { type: "idle", idleSec: 30 }, active: true, runs: 3, target: { type: "pick", consoleIds: ["C1"] }, stop: { maxRuns: 4, goal: { kind: "agent", text: "tests pass" } }, background: true, createdMs: clock.now() },
    ]);
    expect(w2!.loops).toEqual([]);
  });

  it.each([
    ["null", null],
    ["a value without workspaces", { activeId: "x" }],
    ["an empty workspace list", { workspaces: [] }],
  ])("%s gives the one-workspace board in the home folder, saved after 600 ms", async (_label, stored) => {
    const { board, bridge, clock } = boardHarness();
    bridge.answer("state_load", stored);
    await board.getState().init("/home/ada");
    const s = board.getState();
    expect(s.workspaces).toHaveLength(1);
    expect(s.workspaces[0]).toMatchObject({ name: "Workspace 1", cwd: "/home/ada", nodes: [], consoles: {}, loops: [] });
    expect(s.activeId).toBe(s.workspaces[0]!.id);
    await clock.advance(600);
    expect(bridge.callsOf("state_save")).toHaveLength(1);
  });

  it("after a load error shows the error and never writes the board", async () => {
    const { board, bridge, clock } = boardHarness();
    bridge.reject("state_load", "corrupt state board: expected value at line 1 column 1");
    await board.getState().init("/home/ada");
    expect(board.getState()).toMatchObject({ loaded: true, loadError: "corrupt state board: expected value at line 1 column 1" });
    board.getState().addNode("note", { text: "x" });
    board.getState().flushPendingSave();
    await clock.advance(5000);
    expect(bridge.callsOf("state_save")).toEqual([]);
  });

  it("keeps the order of consoles and teams across a key-sorted round trip", async () => {
    const { board, bridge, clock } = boardHarness();
    seedBoard(board);
    const s = board.getState();
    const t1 = s.addTeam({ name: "ZED", role: "", color: "#f97316" });
    const t2 = s.addTeam({ name: "ALPHA", role: "", color: "#60a5fa" });
    board.getState().addConsole({ id: "zzzzzzzz", teamId: t2 });
    board.getState().addConsole({ id: "aaaaaaaa", teamId: t1 });
    board.getState().addConsole({ id: "mmmmmmmm" });
    // Frames in team order, as the layout keeps them.
    board.setState((st) => ({
      workspaces: st.workspaces.map((w) => ({
        ...w,
        nodes: [card(t1, 0, 0, { type: "team" }), card(t2, 0, 0, { type: "team" }), ...w.nodes],
      })),
    }));
    await clock.advance(600);
    const saved = (bridge.argsOf("state_save").at(-1) as { value: unknown }).value;

    const next = boardHarness();
    next.bridge.answer("state_load", sortedRoundTrip(saved));
    await next.board.getState().init("/home/ada");
    const ws = next.board.getState().ws()!;
    expect(Object.keys(ws.consoles)).toEqual(["zzzzzzzz", "aaaaaaaa", "mmmmmmmm"]);
    expect(Object.keys(ws.teams)).toEqual([t1, t2]);
  });
});

describe("save", () => {
  it("ten quick changes give one save, 600 ms after the last, of the last state without view flags", async () => {
    const { board, bridge, clock } = boardHarness();
    board.getState().addWorkspace("before load");
    await clock.advance(1000);
    expect(bridge.callsOf("state_save")).toEqual([]);

    bridge.answer("state_load", null);
    await board.getState().init("/home/ada");
    for (let i = 0; i < 10; i++) {
      board.getState().addNode("note", { text: String(i) }, { x: i * 1000, y: 0 });
      await clock.advance(50);
    }
    const id = board.getState().ws()!.nodes[9]!.id;
    board.getState().onNodesChange([
      { type: "select", id, selected: true },
      { type: "position", id, position: { x: 5, y: 5 }, dragging: true },
    ]);
    board.getState().onEdgesChange([]);
    board.getState().onConnect({ source: "a", target: "b", sourceHandle: null, targetHandle: null });
    board.getState().onEdgesChange([{ type: "select", id: "xy-edge__a-b", selected: true }]);
    await clock.advance(599);
    expect(bridge.callsOf("state_save")).toEqual([]);
    await clock.advance(1);
    const saves = bridge.argsOf("state_save") as { key: string; value: { workspaces: { nodes: CanvasNode[]; edges: unknown[] }[] } }[];
    expect(saves).toHaveLength(1);
    expect(saves[0]!.key).toBe("board");
    const { nodes, edges } = saves[0]!.value.workspaces[0]!;
    expect(nodes).toHaveLength(10);
    expect(nodes[9]).toEqual({ id, type: "note", position: { x: 5, y: 5 }, data: { text: "9" } });
    expect(edges).toEqual([{ id: "xy-edge__a-b", source: "a", target: "b", animated: true, selected: true }]);
    expect(Object.keys(saves[0]!.value).sort()).toEqual(["activeId", "presets", "workspaces"]);
  });

  type Change = (b: ReturnType<typeof boardHarness>["board"]) => void;
  it.each<[string, boolean, Change]>([
    ["a status flip", false, (b) => b.getState().setStatus("c1", "working", "output")],
    ["the session's pid and paused flag", false, (b) => b.getState().updateConsole("c1", { pid: 42, paused: true })],
    ["a status that brings a session id", true, (b) => b.getState().setStatus("c1", "resting", undefined, "sess-1")],
    ["a console's name", true, (b) => b.getState().updateConsole("c1", { name: "Pip" })],
    ["a status flip with a card move", true, (b) => {
      b.getState().setStatus("c1", "working");
      b.getState().onNodesChange([{ type: "position", id: "c1", position: { x: 9, y: 9 } }]);
    }],
  ])("%s schedules a save: %s", async (_what, saves, change) => {
    const { board, bridge, clock } = boardHarness();
    seedBoard(board, { consoles: { c1: consoleFixture("c1") }, nodes: [terminalNode("c1")] });
    await clock.advance(600);
    const before = bridge.callsOf("state_save").length;
    change(board);
    await clock.advance(600);
    expect(bridge.callsOf("state_save").length - before).toBe(saves ? 1 : 0);
  });

  it("a save waiting for its delay carries the status reported after the change that scheduled it", async () => {
    const { board, bridge, clock } = boardHarness();
    seedBoard(board, { consoles: { c1: consoleFixture("c1") }, nodes: [terminalNode("c1")] });
    await clock.advance(600);
    board.getState().updateConsole("c1", { name: "Pip" });
    await clock.advance(400);
    board.getState().setStatus("c1", "needs_you", "Allow Bash?");
    await clock.advance(200);
    const saves = bridge.argsOf("state_save") as { value: { workspaces: { consoles: Record<string, { name: string; status: string }> }[] } }[];
    expect(saves).toHaveLength(2);
    expect(saves[1]!.value.workspaces[0]!.consoles.c1).toMatchObject({ name: "Pip", status: "needs_you" });
  });

  it("a failed save is ignored and the next change saves again", async () => {
    const { board, bridge, clock } = boardHarness();
    bridge.answer("state_load", null).reject("state_save", "disk full");
    await board.getState().init("/h");
    await clock.advance(600);
    board.getState().renameWorkspace(board.getState().activeId, "Renamed");
    await clock.advance(600);
    expect(bridge.callsOf("state_save")).toHaveLength(2);
  });
});

describe("other operations", () => {
  it("onConnect ignores a duplicate connection", () => {
    const { board } = boardHarness();
    seedBoard(board);
    const c = { source: "a", target: "b", sourceHandle: null, targetHandle: null };
    board.getState().onConnect(c);
    board.getState().onConnect(c);
    expect(board.getState().ws()!.edges).toEqual([{ id: "xy-edge__a-b", source: "a", target: "b", animated: true }]);
  });

  it("a resize sets the explicit size, the style and the measured size", () => {
    const { board } = boardHarness();
    seedBoard(board, { nodes: [card("n", 0, 0, { width: 260, height: 220, style: { width: 260, height: 220, opacity: 0.9 } })] });
    board.getState().onNodesChange([
      { type: "dimensions", id: "n", dimensions: { width: 400, height: 300 }, resizing: true, setAttributes: true },
    ]);
    expect(board.getState().ws()!.nodes[0]).toMatchObject({
      width: 400,
      height: 300,
      measured: { width: 400, height: 300 },
      resizing: true,
      style: { width: 400, height: 300, opacity: 0.9 },
    });
  });

  it("setStatus clears the detail, keeps the session id and stamps the time", () => {
    const { board, clock } = boardHarness();
    seedBoard(board, { consoles: { a: consoleFixture("a", { statusDetail: "Bash", sessionId: "S1" }) } });
    board.getState().setStatus("a", "resting");
    const c = board.getState().ws()!.consoles.a!;
    expect(c).toMatchObject({ status: "resting", sessionId: "S1", lastActivityMs: clock.now() });
    expect("statusDetail" in c).toBe(false);
  });

  it("a patch member given as undefined leaves the record without it", () => {
    const { board } = boardHarness();
    seedBoard(board, { nodes: [card("n", 0, 0, { data: { text: "t", title: "T" } })] });
    const id = board.getState().addLoop({
      prompt: "p",
      trigger: { type: "schedule", everyMin: 1 },
      target: { type: "all" },
      stop: {},
      background: false,
      active: true,
      createdMs: 1,
      lastRunMs: 7,
    });
    board.getState().updateNodeData("n", { title: undefined, text: "u" });
    board.getState().updateLoop(id, { lastRunMs: undefined, active: false });
    const ws = board.getState().ws()!;
    expect(ws.nodes[0]!.data).toEqual({ text: "u" });
    expect("title" in ws.nodes[0]!.data).toBe(false);
    const loop = ws.loops.find((l) => l.id === id)!;
    expect(loop.active).toBe(false);
    expect("lastRunMs" in loop).toBe(false);
  });

  it("applyPreset duo on an empty workspace makes BUILD at (100,100) and REVIEW at (100,500)", () => {
    const { board } = boardHarness();
    seedBoard(board);
    board.getState().applyPreset("duo");
    board.getState().applyPreset("unknown");
    const ws = board.getState().ws()!;
    const teams = Object.values(ws.teams);
    expect(teams.map((t) => t.name)).toEqual(["BUILD", "REVIEW"]);
    const positions = Object.values(ws.consoles).map((c) => [
      ws.teams[c.teamId!]!.name,
      c.rolePrompt,
      ws.nodes.find((n) => n.id === c.id)!.position,
    ]);
    expect(positions).toEqual([
      ["BUILD", "You implement the requested features.", { x: 100, y: 100 }],
      ["REVIEW", "You review the builder's changes and report issues.", { x: 100, y: 500 }],
    ]);
  });

  it("derived console lists keep their identity until the consoles change", () => {
    const { board } = boardHarness();
    seedBoard(board, { consoles: { a: consoleFixture("a", { teamId: "T" }) } });
    const first = board.getState().activeConsoles();
    const team = board.getState().teamConsoles("T");
    board.getState().addNode("note");
    expect(board.getState().activeConsoles()).toBe(first);
    expect(board.getState().teamConsoles("T")).toBe(team);
    board.getState().updateConsole("a", { name: "Renamed" });
    expect(board.getState().activeConsoles()).not.toBe(first);
  });

  it("pauseAll marks every console paused even when a pause fails; addLoop starts at 0 runs", async () => {
    const { board, bridge } = boardHarness();
    bridge.handle("pty_pause", (a) => ((a as { id: string }).id === "a" ? Promise.reject("no console a") : null));
    seedBoard(board, { consoles: { a: consoleFixture("a"), b: consoleFixture("b") } });
    await board.getState().pauseAll();
    expect(Object.values(board.getState().ws()!.consoles).map((c) => c.paused)).toEqual([true, true]);
    const id = board.getState().addLoop({
      prompt: "p",
      trigger: { type: "schedule", everyMin: 1 },
      target: { type: "all" },
      stop: {},
      background: false,
      active: true,
      createdMs: 1,
      runs: 5,
    });
    expect(board.getState().ws()!.loops.find((l) => l.id === id)!.runs).toBe(0);
  });

  it("removeWorkspace of the only workspace does nothing; of another kills its sessions", async () => {
    const { board, bridge } = boardHarness();
    const w = seedBoard(board, { consoles: { a: consoleFixture("a") } });
    board.getState().removeWorkspace(w.id);
    expect(board.getState().workspaces).toHaveLength(1);
    const other = board.getState().addWorkspace();
    expect(board.getState().ws()!).toMatchObject({ id: other, name: "Workspace 2", cwd: "/home/ada/project" });
    board.getState().setActive(w.id);
    board.getState().removeWorkspace(w.id);
    expect(board.getState().activeId).toBe(other);
    expect(bridge.argsOf("pty_kill")).toEqual([{ id: "a" }]);
  });
});
