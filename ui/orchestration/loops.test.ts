import { describe, expect, it, vi } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { migrateLoop } from "../board/document";
import type { Console, Loop } from "../board/types";
import { createHudStore } from "./hud";
import { agentVerdict, createLoopsEngine, loopTitle, titleFromPrompt } from "./loops";
import { buildLoop, FORM_DEFAULTS, loopToForm, summaryText } from "./loopForm";

function loopOf(extra: Partial<Loop> = {}): Loop {
  return {
    id: "L1",
    prompt: "keep going",
    trigger: { type: "schedule", everyMin: 15 },
    target: { type: "all" },
    stop: {},
    background: false,
    active: true,
    createdMs: 1_700_000_000_000,
    runs: 0,
    ...extra,
  };
}

function setup(loops: Loop[], consoles: Record<string, Console> = { a: consoleFixture("a"), b: consoleFixture("b") }) {
  const h = boardHarness();
  seedBoard(h.board, { consoles, loops });
  const hud = createHudStore({ clock: h.clock, openSettings: () => {} });
  const output = { last: {} as Record<string, number>, listener: undefined as undefined | ((id: string, t: string) => void) };
  const runCheck = vi.fn(async (_a: unknown) => ({ code: 0, output: "", timedOut: false }));
  const ask = vi.fn(async (_a: unknown) => "YES\nall good");
  h.bridge.handle("run_check", (a) => runCheck(a));
  h.bridge.handle("llm_ask", (a) => ask(a));
  h.bridge.handle("pty_write", () => null);
  h.bridge.handle("pty_scrollback", () => "tests: 3 passed");
  const logger = { error: vi.fn() };
  const engine = createLoopsEngine({ board: h.board, hud, clock: h.clock, ipc: h.ipc, logger });
  const detach = engine.attach({
    onConsoleOutput: (l) => {
      output.listener = l;
      return () => {};
    },
    lastOutputAt: (id) => output.last[id],
  });
  const sent = () =>
    (h.bridge.argsOf("pty_write") as { id: string; data: string }[]).filter((a) => a.data !== "\r").map((a) => a.id);
  const loop = (id = "L1") => h.board.getState().workspaces[0]!.loops.find((l) => l.id === id);
  const setConsole = (id: string, patch: Partial<Console>) => h.board.getState().updateConsole(id, patch);
  const print = (id: string, text: string) => {
    output.last[id] = h.clock.now();
    output.listener!(id, text);
  };
  // Sending waits a moment before each Enter, so the clock moves on while a run is sent.
  const runNow = async (id = "L1") => {
    const p = engine.runLoopNow(id);
    await h.clock.advance(200);
    return p;
  };
  return { ...h, hud, engine, detach, runCheck, ask, sent, loop, setConsole, print, logger, runNow };
}

describe("triggers", () => {
  it("a schedule fires at the minute to every ready agent console, not to shells, and waits for a paused one", async () => {
    const t = setup([loopOf()], { a: consoleFixture("a"), b: consoleFixture("b", { paused: true }), s: consoleFixture("s", { cliId: "shell" }) });
    await t.clock.advance(15 * 60_000 - 1000);
    expect(t.sent()).toEqual([]);
    await t.clock.advance(1000);
    expect(t.sent()).toEqual(["a"]);
    expect(t.loop()).toMatchObject({ runs: 1, lastRunMs: t.clock.now() });
    t.setConsole("a", { paused: true });
    await t.clock.advance(16 * 60_000);
    expect(t.sent()).toEqual(["a"]);
    t.setConsole("b", { paused: false });
    await t.clock.advance(1000);
    expect(t.sent()).toEqual(["a", "b"]);
  });

  it("idle fires to a resting console after its quiet seconds, not to needs_you, then waits again from the run", async () => {
    const t = setup([loopOf({ trigger: { type: "idle", idleSec: 120 } })], {
      a: consoleFixture("a"),
      b: consoleFixture("b", { status: "needs_you" }),
    });
    await t.clock.advance(60_000);
    t.print("a", "still here");
    await t.clock.advance(119_000);
    expect(t.sent()).toEqual([]);
    await t.clock.advance(1000);
    expect(t.sent()).toEqual(["a"]);
    await t.clock.advance(119_000);
    expect(t.sent()).toEqual(["a"]);
    await t.clock.advance(1000);
    expect(t.sent()).toEqual(["a", "a"]);
  });

  it("output fires after the cool-down, ignores the echo of its own instruction and matches case-insensitively", async () => {
    const t = setup([loopOf({ trigger: { type: "output", pattern: "error|failed" } })]);
    await t.clock.advance(500);
    // The first output comes before the pattern compiler has loaded: it is matched once it has.
    t.print("a", "\x1b[31mBuild FAILED\x1b[0m\r\n");
    await t.clock.advance(2000);
    expect(t.sent()).toEqual([]);
    await t.clock.advance(1500);
    expect(t.sent()).toEqual(["a"]);
    // The echo within 3 s of the run is ignored.
    t.print("a", "keep going: fix the error");
    await t.clock.advance(10_000);
    expect(t.sent()).toEqual(["a"]);
    t.print("a", "error again");
    await t.clock.advance(4000);
    expect(t.sent()).toEqual(["a", "a"]);
  });

  it("a catastrophic pattern over 4,000 characters answers at once", async () => {
    const t = setup([loopOf({ trigger: { type: "output", pattern: "(a+)+$" } })]);
    await t.engine.loadPatterns();
    const started = performance.now();
    t.print("a", `${"a".repeat(4000)}!`);
    expect(performance.now() - started).toBeLessThan(500);
  });

  it("a stored pattern that does not compile never matches and does not throw", async () => {
    const t = setup([loopOf({ trigger: { type: "output", pattern: "(unclosed" } })]);
    t.print("a", "(unclosed");
    await t.clock.advance(5000);
    expect(t.sent()).toEqual([]);
  });
});

describe("stops", () => {
  it.each([
    ["3, no goal", 3, false, "maxRuns"],
    ["0 means none", 0, false, undefined],
    ["-1 means none", -1, false, undefined],
  ])("run limit %s", async (_n, maxRuns, _g, reason) => {
    const t = setup([loopOf({ stop: { maxRuns } })], { a: consoleFixture("a") });
    for (let i = 0; i < 3; i++) await t.runNow();
    expect(t.loop()).toMatchObject({ runs: 3, active: reason === undefined });
    expect(t.loop()!.endedReason).toBe(reason);
    await t.clock.advance(1000);
    expect(t.loop()!.active).toBe(reason === undefined);
  });

  it("with a goal the run limit waits for the check and ends with maxRuns when the goal fails", async () => {
    const t = setup([loopOf({ runs: 2, stop: { maxRuns: 3, goal: { kind: "command", cmd: "npm test" } } })], { a: consoleFixture("a") });
    t.runCheck.mockResolvedValue({ code: 1, output: "", timedOut: false });
    await t.runNow();
    expect(t.loop()).toMatchObject({ runs: 3, active: true });
    await t.clock.advance(31_000);
    expect(t.loop()).toMatchObject({ active: false, endedReason: "maxRuns" });
    expect(t.engine.checks.getState().lastCheck.L1).toMatchObject({ met: false, note: "exit 1" });
  });

  it("ends at the time limit", async () => {
    const t = setup([loopOf({ stop: { untilMs: 1_700_000_005_000 } })]);
    await t.clock.advance(4000);
    expect(t.loop()!.active).toBe(true);
    await t.clock.advance(1000);
    expect(t.loop()).toMatchObject({ active: false, endedReason: "time" });
  });

  it("a command goal that passes retires the loop once the consoles settle, in the console's folder", async () => {
    const t = setup([loopOf({ stop: { goal: { kind: "command", cmd: "npm test" } } })], {
      a: consoleFixture("a", { cwd: "/p/a", worktree: "/wt/a" }),
    });
    await t.runNow();
    t.setConsole("a", { status: "working" });
    await t.clock.advance(60_000);
    expect(t.runCheck).not.toHaveBeenCalled();
    t.setConsole("a", { status: "resting" });
    await t.clock.advance(1000);
    expect(t.runCheck).toHaveBeenCalledWith({ cwd: "/wt/a", cmd: "npm test" });
    expect(t.loop()).toMatchObject({ active: false, endedReason: "goal" });
    expect(t.hud.getState()).toMatchObject({
      title: "Loop retired — goal met",
      lines: [{ who: "keep going", text: "`npm test` passes", tone: "ok" }],
    });
    expect(t.engine.checks.getState()).toMatchObject({ checking: {}, lastCheck: { L1: { met: true, note: "exit 0" } } });
  });

  it("a failing goal check leaves the loop active with the error as its note", async () => {
    const t = setup([loopOf({ stop: { goal: { kind: "command", cmd: "npm test" } } })], { a: consoleFixture("a") });
    t.runCheck.mockRejectedValue(new Error("spawn failed"));
    await t.runNow();
    await t.clock.advance(31_000);
    expect(t.loop()!.active).toBe(true);
    expect(t.engine.checks.getState().lastCheck.L1).toMatchObject({ met: false, note: "spawn failed" });
    expect(t.logger.error).toHaveBeenCalledWith("loop goal check failed", expect.anything());
  });

  it("an agent goal asks claude with the session ends and reads the verdict", async () => {
    const t = setup([loopOf({ stop: { goal: { kind: "agent", text: "tests pass" } } })], { a: consoleFixture("a", { name: "Ada" }) });
    await t.runNow();
    await t.clock.advance(31_000);
    const args = t.ask.mock.calls[0]![0] as { prompt: string; engine: string; cwd: string };
    expect(args).toMatchObject({ engine: "claude", cwd: "/p" });
    expect(args.prompt).toContain('<session agent="Ada">\ntests: 3 passed\n</session>');
    expect(args.prompt).toContain("Goal: tests pass");
    expect(t.loop()).toMatchObject({ active: false, endedReason: "goal" });
    expect(t.engine.checks.getState().lastCheck.L1).toMatchObject({ met: true, note: "all good" });
  });

  it.each([
    ["**YES** - the suite is green", true],
    ["Not yet. NO, two tests fail", false],
    ["I think YES", true],
    ["yes", true],
    ["YESTERDAY the tests failed. NO.", false],
    ["yes-man answer: no", false],
    ["Nothing decided", false],
  ])("verdict of %j is %s", (answer, met) => {
    expect(agentVerdict(answer)).toBe(met);
  });
});

describe("goal check against a changing board", () => {
  it("a loop deleted while its check runs stays deleted and leaves no state", async () => {
    const t = setup([loopOf({ stop: { goal: { kind: "command", cmd: "npm test" } } })], { a: consoleFixture("a") });
    let pass!: (v: { code: number; output: string; timedOut: boolean }) => void;
    t.runCheck.mockImplementation(() => new Promise((r) => (pass = r)));
    await t.runNow();
    await t.clock.advance(31_000);
    expect(t.engine.checks.getState().checking.L1).toBe(true);
    t.board.getState().removeLoop("L1");
    // A tick drops the deleted loop's engine state before the check answers.
    await t.clock.advance(1000);
    pass({ code: 0, output: "", timedOut: false });
    await t.clock.advance(1000);
    expect(t.loop()).toBeUndefined();
    expect(t.hud.getState().phase).toBe("hidden");
    expect(t.engine.checks.getState()).toEqual({ checking: {}, lastCheck: {} });
  });

  it("a result for a goal edited meanwhile is not applied to the new goal", async () => {
    const t = setup([loopOf({ stop: { goal: { kind: "command", cmd: "true" } } })], { a: consoleFixture("a") });
    let pass!: (v: { code: number; output: string; timedOut: boolean }) => void;
    t.runCheck.mockImplementation(() => new Promise((r) => (pass = r)));
    await t.runNow();
    await t.clock.advance(31_000);
    t.board.getState().updateLoop("L1", { stop: { goal: { kind: "command", cmd: "npm test" } } });
    pass({ code: 0, output: "", timedOut: false });
    await t.clock.advance(1000);
    expect(t.loop()).toMatchObject({ active: true });
  });

  it("a run started during a check keeps its own pending check, and the stale result is dropped", async () => {
    const t = setup([loopOf({ stop: { goal: { kind: "command", cmd: "npm test" } } })], { a: consoleFixture("a") });
    const passes: ((v: { code: number; output: string; timedOut: boolean }) => void)[] = [];
    t.runCheck.mockImplementation(() => new Promise((r) => passes.push(r)));
    await t.runNow();
    await t.clock.advance(31_000);
    await t.runNow();
    passes[0]!({ code: 0, output: "", timedOut: false });
    await t.clock.advance(1000);
    expect(t.loop()).toMatchObject({ active: true, runs: 2 });
    await t.clock.advance(31_000);
    expect(passes).toHaveLength(2);
    passes[1]!({ code: 0, output: "", timedOut: false });
    await t.clock.advance(1000);
    expect(t.loop()).toMatchObject({ active: false, endedReason: "goal" });
  });
});

describe("run now and sending", () => {
  it("with no ready console shows the HUD error and counts nothing", async () => {
    const t = setup([loopOf({ name: "  Nudge  " })], { a: consoleFixture("a", { status: "exited" }) });
    expect(await t.runNow()).toBe(0);
    expect(await t.runNow("nope")).toBe(0);
    expect(t.hud.getState()).toMatchObject({ phase: "error", title: "Loop “Nudge”", lines: [{ text: "No ready console to send to" }] });
    expect(t.loop()!.runs).toBe(0);
  });

  it("a failed send shows the HUD error and still counts the run", async () => {
    const t = setup([loopOf()], { a: consoleFixture("a") });
    t.bridge.reject("pty_write", "no such session");
    expect(await t.runNow()).toBe(1);
    expect(t.hud.getState()).toMatchObject({ phase: "error", title: "Loop “keep going” failed to send" });
    expect(t.loop()!.runs).toBe(1);
  });
});

describe("titles", () => {
  it.each([
    ["Fix the build now!!", "Fix the build now"],
    ["  one two three four five six seven  ", "one two three four five six…"],
    ["a   b", "a b…"],
    ["...", "Untitled loop"],
    ["first line\nsecond", "first line"],
  ])("titleFromPrompt(%j) = %j", (text, title) => {
    expect(titleFromPrompt(text)).toBe(title);
  });
  it("a blank name falls back to the prompt", () => {
    expect(loopTitle({ name: "  ", prompt: "Go on." })).toBe("Go on");
  });
});

describe("stored loops", () => {
  it.each([
    [{ consoleId: "C1", maxRuns: 3, goal: "tests pass" }, { target: { type: "pick", consoleIds: ["C1"] }, stop: { maxRuns: 3, goal: { kind: "agent", text: "tests pass" } }, background: true, createdMs: 5 }],
    [{ maxRuns: -1, goal: "" }, { target: { type: "all" }, stop: {}, background: true, createdMs: 5 }],
    [{ target: { type: "all" }, stop: { maxRuns: 2 } }, { target: { type: "all" }, stop: { maxRuns: 2 }, background: false, createdMs: 99 }],
  ])("migrates %j", (raw, expected) => {
    const base = { id: "L1", prompt: "p", trigger: { type: "idle", idleSec: 30 }, active: true, runs: 0, lastRunMs: 5 };
    const loop = migrateLoop({ ...base, ...raw }, 99);
    expect(loop).toMatchObject(expected);
    expect(loop).not.toHaveProperty("consoleId");
  });
});

describe("the editor's form", () => {
  const ws = { consoles: { a: consoleFixture("a"), b: consoleFixture("b"), c: consoleFixture("c"), d: consoleFixture("d") } };
  it.each([
    [{ prompt: " " }, "Write the instruction to send."],
    [{ trigger: "output", pattern: "  " }, "Enter the text or regex to watch for."],
    [{ trigger: "output", pattern: "(unclosed" }, "Invalid regex."],
    [{ target: "pick", picked: [] }, "Pick at least one console."],
    [{ stopGoal: true, goalCmd: " " }, "Enter the command that must pass."],
    [{ stopGoal: true, goalKind: "agent", goalText: "" }, "Describe the goal the agent should judge."],
  ])("refuses %j", (patch, message) => {
    const r = buildLoop({ ...FORM_DEFAULTS, prompt: "go", ...(patch as object) }, 0);
    expect("error" in r && r.error.startsWith(message)).toBe(true);
  });

  it("builds the loop fields", () => {
    const r = buildLoop({ ...FORM_DEFAULTS, prompt: " go ", trigger: "idle", idleSec: 2, stopRuns: true, maxRuns: 3, stopTime: true, timeMin: 30, stopGoal: true, goalCmd: " make " }, 1000);
    expect(r).toEqual({
      fields: { prompt: "go", trigger: { type: "idle", idleSec: 5 }, target: { type: "all" }, stop: { maxRuns: 3, untilMs: 1000 + 1_800_000, goal: { kind: "command", cmd: "make" } }, background: false },
    });
  });

  it("an edited loop opens with its values; a run limit of 0 is off and a time limit counts what is left", () => {
    const now = 1_700_000_000_000;
    const form = loopToForm(loopOf({ stop: { maxRuns: 0, untilMs: now + 45 * 60_000 }, trigger: { type: "output", pattern: "x" } }), now);
    expect(form).toMatchObject({ stopRuns: false, maxRuns: 10, stopTime: true, timeMin: 45, trigger: "output", pattern: "x", everyMin: 15 });
  });

  it("summarises a 90 minute schedule to four consoles", () => {
    expect(summaryText({ ...FORM_DEFAULTS, everyMin: 90 }, ws)).toBe(
      "Every 1 h 30 min, the instruction is sent to every console (including ones you open later). ≈0.7 prompts/h across 4 consoles. Runs until you turn it off. Pauses while another workspace tab is active.",
    );
  });
});
