import { describe, expect, it } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { emptyWorkspace } from "../board/document";
import type { Console, Workspace } from "../board/types";
import {
  fleetBuckets,
  fleetCounts,
  fleetFilter,
  killConsole,
  linkKind,
  missionLayout,
  setConsolesPaused,
  sinceText,
  statusLabel,
  type FleetFilter,
} from "./fleet";

const ORC = "orc-abcdef";
const orcNode = { id: ORC, type: "orchestrator", position: { x: 0, y: 0 }, data: { id: ORC } };
const wire = (target: string) => ({ id: `w-${target}`, source: ORC, target });

function workspace(consoles: Console[], extra: Partial<Workspace> = {}): Workspace {
  return {
    ...emptyWorkspace("w1", "W", "/p"),
    consoles: Object.fromEntries(consoles.map((c) => [c.id, c])),
    ...extra,
  };
}

const team = (id: string, name = id.toUpperCase()) => ({ id, name, role: "", color: "#22c55e" });

describe("status counters", () => {
  it("count working, needing and resting consoles; starting, exited and the rest count as other", () => {
    const ws = workspace([
      consoleFixture("a", { status: "working" }),
      consoleFixture("b", { status: "working", paused: true }),
      consoleFixture("c", { status: "needs_you" }),
      consoleFixture("d", { status: "resting" }),
      consoleFixture("e", { status: "resting", paused: true }),
      consoleFixture("f", { status: "starting" }),
      consoleFixture("g", { status: "exited" }),
    ]);
    expect(fleetCounts(ws)).toEqual({ working: 2, needs: 1, resting: 2, other: 2 });
    expect(fleetCounts(undefined)).toEqual({ working: 0, needs: 0, resting: 0, other: 0 });
  });
});

describe("statuses and filters", () => {
  const done = { text: "t", state: "done" as const, at: 1 };
  it.each<[Partial<Console>, string, FleetFilter[]]>([
    [{ status: "working" }, "Working", ["all", "working"]],
    [{ status: "needs_you" }, "Needs you", ["all", "needs"]],
    [{ status: "resting" }, "At the prompt", ["all", "idle"]],
    [{ status: "resting", task: done }, "Done", ["all", "done"]],
    [{ status: "working", task: done }, "Working", ["all", "working"]],
    [{ status: "exited", task: done }, "Exited", ["all", "done"]],
    [{ status: "starting" }, "Starting", ["all"]],
    [{ status: "resting", paused: true }, "Paused", ["all", "idle"]],
  ])("%o reads %s and matches %o", (fields, label, filters) => {
    const c = consoleFixture("x", fields);
    expect(statusLabel(c)).toBe(label);
    expect((["all", "working", "needs", "idle", "done"] as FleetFilter[]).filter((f) => fleetFilter(c, f))).toEqual(filters);
  });

  it("the fleet counts each console once, in the first bucket it matches; a starting one in none", () => {
    const cs = [
      consoleFixture("a", { status: "working", task: done }),
      consoleFixture("b", { status: "exited", task: done }),
      consoleFixture("c", { status: "resting" }),
      consoleFixture("d", { status: "starting" }),
    ];
    expect(fleetBuckets(cs)).toEqual({ working: 1, needs: 0, idle: 1, done: 1 });
  });

  it.each([
    [undefined, "—"],
    [100_000, "0s"],
    [100_000 - 59_900, "59s"],
    [100_000 - 65_000, "1m 05s"],
    [100_000 - 3_725_000, "1h 2m"],
  ])("since %s reads %s", (ms, text) => {
    expect(sinceText(ms, 100_000)).toBe(text);
  });
});

describe("Mission Map layout", () => {
  it("without an orchestrator every console has a dashed stub and reaches only the command bar", () => {
    const ws = workspace([consoleFixture("a"), consoleFixture("b")]);
    const l = missionLayout(ws);
    expect(l.orc).toBeUndefined();
    // Only teamless consoles: the rows start after one team gap.
    expect(l.cons.map((r) => r.y)).toEqual([26, 78]);
    expect(l.links).toEqual([
      { d: "M430,47 C465,47 465,47 500,47", kind: "bar", from: "", to: "a" },
      { d: "M430,99 C465,99 465,99 500,99", kind: "bar", from: "", to: "b" },
    ]);
    expect(linkKind(ws, ws.consoles.a!)).toBe("bar");
  });

  it("an orchestrator without wires reaches every team block and every teamless console", () => {
    const ws = workspace([consoleFixture("a", { teamId: "t" }), consoleFixture("b", { teamId: "t" }), consoleFixture("c")], {
      nodes: [orcNode],
      teams: { t: team("t"), empty: team("empty") },
    });
    const l = missionLayout(ws);
    expect(l.teams).toEqual([{ id: "t", y: 34, wired: true }]);
    expect(l.cons.map((r) => [r.console.id, r.y])).toEqual([
      ["a", 8],
      ["b", 60],
      ["c", 148],
    ]);
    expect(l.orc).toEqual({ id: ORC, y: 91 });
    expect(l.links.map((k) => [k.kind, k.from, k.to])).toEqual([
      ["orc", ORC, "t"],
      ["direct", ORC, "c"],
      ["team", "t", "a"],
      ["team", "t", "b"],
    ]);
    expect(l.links[0]!.d).toBe("M194,112 C222,112 222,55 250,55");
    expect(l.height).toBe(208);
    expect(linkKind(ws, ws.consoles.a!)).toBe("all");
  });

  it("a console wired directly inside a team gets both its direct and its team link; its mates only the team's", () => {
    const ws = workspace([consoleFixture("a", { teamId: "t" }), consoleFixture("b", { teamId: "t" }), consoleFixture("c")], {
      nodes: [orcNode],
      edges: [wire("a")],
      teams: { t: team("t") },
    });
    const l = missionLayout(ws);
    expect(l.teams[0]!.wired).toBe(false);
    expect(l.orc!.y).toBe(8);
    expect(l.links.map((k) => [k.kind, k.to])).toEqual([
      ["direct", "a"],
      ["team", "a"],
      ["team", "b"],
      ["bar", "c"],
    ]);
    expect([linkKind(ws, ws.consoles.a!), linkKind(ws, ws.consoles.b!), linkKind(ws, ws.consoles.c!)]).toEqual(["direct", "bar", "bar"]);
  });

  it("an empty workspace is 128 high", () => {
    expect(missionLayout(workspace([]))).toEqual({ orc: undefined, teams: [], cons: [], links: [], height: 128 });
  });
});

describe("session actions", () => {
  function setup() {
    const h = boardHarness();
    seedBoard(h.board, { consoles: { a: consoleFixture("a", { status: "working" }), b: consoleFixture("b") } });
    const c = (id: string) => h.board.getState().ws()!.consoles[id]!;
    return { ...h, c };
  }

  it("a kill that succeeded marks the console exited, killed", async () => {
    const t = setup();
    t.bridge.answer("pty_kill", null);
    expect(await killConsole(t.board, t.ipc.pty, "a")).toEqual({ ok: true });
    expect(t.bridge.argsOf("pty_kill")).toEqual([{ id: "a" }]);
    expect(t.c("a")).toMatchObject({ status: "exited", statusDetail: "killed" });
  });

  it("a session the native side does not know counts as gone", async () => {
    const t = setup();
    t.bridge.reject("pty_kill", "no console a");
    expect(await killConsole(t.board, t.ipc.pty, "a")).toEqual({ ok: true });
    expect(t.c("a").status).toBe("exited");
  });

  it("any other failure leaves the console as it was and answers the error", async () => {
    const t = setup();
    t.bridge.reject("pty_kill", "poisoned lock: another task failed inside");
    expect(await killConsole(t.board, t.ipc.pty, "a")).toEqual({ ok: false, error: "poisoned lock: another task failed inside" });
    expect(t.c("a")).toMatchObject({ status: "working" });
    expect(t.c("a").statusDetail).toBeUndefined();
  });

  it("pausing marks only the consoles whose session paused", async () => {
    const t = setup();
    t.bridge.handle("pty_pause", (args) => ((args as { id: string }).id === "b" ? Promise.reject("no console b") : null));
    await setConsolesPaused(t.board, t.ipc.pty, ["a", "b"], true);
    expect([t.c("a").paused, t.c("b").paused]).toEqual([true, undefined]);
    t.bridge.answer("pty_resume", null);
    await setConsolesPaused(t.board, t.ipc.pty, ["a"], false);
    expect(t.c("a").paused).toBe(false);
  });
});
