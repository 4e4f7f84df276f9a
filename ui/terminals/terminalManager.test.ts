import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../app/clock";
import { createIpcClient } from "../app/ipc/client";
import { FakeBridge } from "../app/ipc/fakeBridge";
import type { PtyInfo, SpawnOpts } from "../app/ipc/types";
import { sequentialIds } from "../app/testing/manualClock";
import { consoleFixture, seedBoard } from "../app/testing/harness";
import { createBoardStore } from "../board/boardStore";
import type { Console } from "../board/types";
import { createPendingResumeStore } from "./pendingResume";
import { startConsoleReconciler } from "./reconciler";
import {
  createTerminalManager,
  FAILED_RESUME_TEXT,
  spawnPlan,
  WATCHDOG_RESTART_TEXT,
  WATCHDOG_STUCK_TEXT,
} from "./terminalManager";
import type { TerminalFactory } from "./emulator";
import { fakeTerminalFactory, type FakeTerminal } from "./testing/fakeTerminal";

const quiet = { warn: () => {}, error: () => {} };
const T0 = 1_700_000_000_000;

beforeAll(() => {
  // jsdom lays nothing out: an element in the document counts as 800 px wide.
  Object.defineProperty(HTMLElement.prototype, "clientWidth", {
    configurable: true,
    get(this: HTMLElement) {
      return this.isConnected ? 800 : 0;
    },
  });
});

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

const tick = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

function live(id: string, extra: Partial<PtyInfo> = {}): PtyInfo {
  return { id, pid: 777, command: "x", cwd: "/p", alive: true, paused: false, lastOutputMs: T0, ...extra };
}

function setup(consoles: Console[], opts: { list?: PtyInfo[]; emulator?: (create: TerminalFactory) => Promise<TerminalFactory> } = {}) {
  const bridge = new FakeBridge(() => Date.now());
  const ipc = createIpcClient(bridge);
  const board = createBoardStore({ ipc, clock: systemClock, newId: sequentialIds("n"), logger: quiet });
  const pendingResume = createPendingResumeStore();
  const terms = fakeTerminalFactory();
  let nextPid = 4000;
  bridge
    .answer("pty_list", opts.list ?? [])
    .handle("pty_spawn", () => ++nextPid)
    .answer("hook_port", 5555)
    .answer("fs_exists", true)
    .answer("pty_scrollback", "")
    .answer("codex_find_session", null);
  seedBoard(board, { consoles: Object.fromEntries(consoles.map((c) => [c.id, c])) });
  const manager = createTerminalManager({
    ipc,
    board,
    pendingResume,
    clock: systemClock,
    createTerminal: opts.emulator ? { load: () => opts.emulator!(terms.create) } : terms.create,
    document,
    requestFrame: (fn) => setTimeout(fn, 16),
    platform: "Linux",
    logger: quiet,
  });
  const con = (id: string) => board.getState().workspaces[0]!.consoles[id]!;
  const cards = new Map<string, HTMLElement>();
  /** Mounts a card for the console and answers its terminal. */
  const card = (id: string, size = { cols: 100, rows: 30 }): FakeTerminal => {
    const el = document.createElement("div");
    document.body.appendChild(el);
    cards.set(id, el);
    manager.attach(id, el);
    const term = terms.made.find((t) => t.parent === el.firstElementChild)!;
    term.fitSize = size;
    return term;
  };
  const spawns = () => bridge.argsOf("pty_spawn").map((a) => (a as { opts: SpawnOpts }).opts);
  const start = async (id: string, o?: { offerResume?: boolean; fresh?: boolean }) => {
    const p = manager.ensureStarted(con(id), o);
    await tick(0);
    return p;
  };
  return { bridge, ipc, board, pendingResume, manager, terms, con, card, cards, spawns, start };
}

describe("spawn composition", () => {
  const R = "You review code.";
  it.each<[string, Partial<Console>, string[]]>([
    ["claude with a role prompt, fresh", { cliId: "claude", rolePrompt: R }, ["--append-system-prompt", R, R]],
    [
      "claude with a role prompt, resumed",
      { cliId: "claude", rolePrompt: R, sessionId: "s-1", kickoff: "go" },
      ["--resume", "s-1", "--append-system-prompt", R],
    ],
    ["claude with a kickoff", { cliId: "claude", rolePrompt: R, kickoff: " fix it " }, ["--append-system-prompt", R, "fix it"]],
    ["claude whose kickoff reads as an option", { cliId: "claude", kickoff: "--help me" }, []],
    ["codex with a kickoff", { cliId: "codex", command: "codex", kickoff: "write tests" }, ["write tests"]],
    ["codex resumed", { cliId: "codex", command: "codex", sessionId: "0199-ab", kickoff: "x" }, ["resume", "0199-ab"]],
    ["gemini with a session id", { cliId: "gemini", command: "gemini", sessionId: "g-1", rolePrompt: R }, []],
    ["shell", { cliId: "shell", command: "$SHELL", args: ["-l"], rolePrompt: R }, ["-l"]],
  ])("%s", (_name, fields, args) => {
    expect(spawnPlan(consoleFixture("c1", fields)).args).toEqual(args);
  });

  it("spawns with the card's size, hooks for claude only, and records the start", async () => {
    const h = setup([
      consoleFixture("cl", { cliId: "claude", cwd: "/w", kickoff: "hello", status: "starting", statusDetail: "x" }),
      consoleFixture("sh", { cliId: "shell", command: "$SHELL", args: ["-l"], cwd: "/w" }),
    ]);
    h.card("cl", { cols: 120, rows: 40 });
    h.card("sh", { cols: 80, rows: 24 });
    await h.start("cl");
    await h.start("sh");
    expect(h.spawns()).toEqual([
      { id: "cl", command: "claude", args: ["hello"], cwd: "/w", cols: 120, rows: 40, claudeHooks: true },
      { id: "sh", command: "$SHELL", args: ["-l"], cwd: "/w", cols: 80, rows: 24, claudeHooks: false },
    ]);
    expect(h.con("cl")).toMatchObject({ pid: 4001, status: "starting", paused: false });
    expect(h.con("cl").kickoff).toBeUndefined();
    expect(h.con("cl").statusDetail).toBeUndefined();
    expect(h.manager.isRunning("cl")).toBe(true);
    expect(h.bridge.callsOf("pty_resize")).toEqual([]);
  });

  it("a narrow card spawns at 60 by 16 and resizes to its real size at once", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    h.card("c1", { cols: 40, rows: 10 });
    await h.start("c1");
    expect(h.spawns()[0]).toMatchObject({ cols: 60, rows: 16 });
    expect(h.bridge.argsOf("pty_resize")).toEqual([{ id: "c1", cols: 40, rows: 10 }]);
  });

  it("without a card it waits 800 ms, then spawns at the default size", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    void h.manager.ensureStarted(h.con("c1"));
    await tick(700);
    expect(h.spawns()).toEqual([]);
    await tick(100);
    expect(h.spawns()[0]).toMatchObject({ cols: 100, rows: 30 });
  });

  it("a refused spawn is shown in the terminal and leaves the console exited", async () => {
    const h = setup([consoleFixture("c1", { cliId: "aider", command: "aider" })]);
    h.bridge.reject("pty_spawn", "command not found in PATH: aider");
    const term = h.card("c1");
    await h.start("c1");
    expect(term.screen).toContain("\x1b[31mFailed to start aider: command not found in PATH: aider\x1b[0m\r\n");
    expect(h.con("c1")).toMatchObject({ status: "exited", statusDetail: "spawn failed" });
    expect(h.manager.isRunning("c1")).toBe(false);
  });

  it("concurrent starts share one spawn", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    h.card("c1");
    const a = h.manager.ensureStarted(h.con("c1"));
    const b = h.manager.ensureStarted(h.con("c1"));
    await tick(0);
    await Promise.all([a, b]);
    await h.manager.ensureStarted(h.con("c1"));
    expect(h.spawns()).toHaveLength(1);
  });
});

describe("after a reload", () => {
  it("re-attaches live sessions, offers to resume resumable ones and starts the rest", async () => {
    const h = setup(
      [
        consoleFixture("live", { cliId: "claude", sessionId: "s-live", status: "starting" }),
        consoleFixture("gone", { cliId: "claude", sessionId: "s-gone", status: "starting" }),
        consoleFixture("gem", { cliId: "gemini", command: "gemini", sessionId: "g-1", status: "starting" }),
      ],
      { list: [live("live", { pid: 321, paused: true }), live("other")] },
    );
    h.bridge.handle("pty_scrollback", (a) => `history of ${(a as { id: string }).id}\r\n`);
    const term = h.card("live");
    h.card("gone");
    h.card("gem");
    const stop = startConsoleReconciler(h.board, h.manager, quiet);
    await tick(0);

    expect(h.bridge.callsOf("pty_list")).toHaveLength(1);
    expect(term.screen).toBe("history of live\r\n");
    expect(h.con("live")).toMatchObject({ pid: 321, paused: true, status: "resting" });
    expect(h.manager.isRunning("live")).toBe(true);

    expect(h.pendingResume.getState().pending).toEqual(["gone"]);
    expect(h.con("gone")).toMatchObject({ status: "starting", statusDetail: "resume?", paused: false });

    expect(h.spawns().map((s) => [s.id, s.args])).toEqual([["gem", []]]);
    stop();
  });

  it("a re-attached console keeps a status other than starting", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell", status: "needs_you" })], { list: [live("c1")] });
    await h.start("c1", { offerResume: true });
    expect(h.con("c1").status).toBe("needs_you");
  });

  it.each([
    ["needs_you", "Claude needs your permission to use Bash", "starting", undefined],
    ["working", "Bash", "resting", "output"],
    ["resting", null, "needs_you", "old detail"],
  ] as const)(
    "a re-attached console starts from the hook status %s the session list carries",
    async (status, detail, before, beforeDetail) => {
      const h = setup([consoleFixture("c1", { cliId: "claude", status: before, statusDetail: beforeDetail })], {
        list: [live("c1", { status, statusDetail: detail })],
      });
      await h.start("c1", { offerResume: true });
      expect(h.con("c1").status).toBe(status);
      expect(h.con("c1").statusDetail).toBe(detail ?? undefined);
    },
  );

  it("a keystroke while the decision is pending starts fresh and is written nowhere", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude", sessionId: "s-1" })]);
    const term = h.card("c1");
    await h.start("c1", { offerResume: true });
    term.type("y");
    await tick(0);
    expect(h.bridge.callsOf("pty_write")).toEqual([]);
    expect(h.pendingResume.getState().pending).toEqual([]);
    expect(h.spawns()[0]!.args).not.toContain("--resume");
    expect(h.con("c1").sessionId).toBeUndefined();
  });

  it("yes resumes with the catalogue's resume arguments", async () => {
    const h = setup([consoleFixture("c1", { cliId: "codex", command: "codex", sessionId: "0199-x" })]);
    h.card("c1");
    await h.start("c1", { offerResume: true });
    await h.manager.resolveResume("c1", true);
    expect(h.spawns()[0]!.args).toEqual(["resume", "0199-x"]);
    // Deciding again does nothing.
    await h.manager.resolveResume("c1", false);
    expect(h.spawns()).toHaveLength(1);
  });

  it("looks for the Claude Code session file under the expanded folder and starts fresh when it is missing", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude", cwd: "~/work/app", sessionId: "s-9" })]);
    h.bridge.answer("fs_exists", false);
    h.card("c1");
    await h.start("c1");
    expect(h.bridge.argsOf("fs_exists")).toEqual([{ path: "/home/ada/.claude/projects/-home-ada-work-app/s-9.jsonl" }]);
    expect(h.spawns()[0]!.args).toEqual([]);
    expect(h.con("c1").sessionId).toBeUndefined();
  });

  it("a session whose exit came in while the session list was read is started, not re-attached", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    let answerList!: (l: PtyInfo[]) => void;
    h.bridge.handle("pty_list", () => new Promise<PtyInfo[]>((r) => (answerList = r)));
    h.card("c1");
    const started = h.manager.ensureStarted(h.con("c1"));
    await tick(0);
    await h.bridge.emit("pty-exit", { id: "c1", code: 0 });
    answerList([live("c1")]);
    await tick(0);
    await started;
    expect(h.bridge.callsOf("pty_scrollback")).toEqual([]);
    expect(h.spawns()).toHaveLength(1);
    expect(h.manager.isRunning("c1")).toBe(true);
  });

  it("a re-attached session that has exited is not re-attached again from the page's list", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })], { list: [live("c1")] });
    h.card("c1");
    await h.start("c1");
    expect(h.manager.isRunning("c1")).toBe(true);
    await h.bridge.emit("pty-exit", { id: "c1", code: 0 });
    expect(h.manager.isRunning("c1")).toBe(false);
    await h.start("c1");
    expect(h.bridge.callsOf("pty_scrollback")).toHaveLength(1);
    expect(h.spawns()).toHaveLength(1);
  });

  it("output that arrives while the scrollback is fetched is not written twice", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })], { list: [live("c1")] });
    let answer!: (s: string) => void;
    h.bridge.handle("pty_scrollback", () => new Promise<string>((r) => (answer = r)));
    const term = h.card("c1");
    const started = h.manager.ensureStarted(h.con("c1"));
    await tick(0);
    await h.bridge.emit("pty-output", { id: "c1", data: "two" });
    answer("one two");
    await started;
    await h.bridge.emit("pty-output", { id: "c1", data: " three" });
    expect(term.screen).toBe("one two three");
  });
});

describe("exit reports", () => {
  it.each([
    [14_000, true],
    [16_000, false],
  ])("a resumed session that ends after %i ms counts as a failed resume: %s", async (after, failed) => {
    const h = setup([consoleFixture("c1", { cliId: "claude", sessionId: "s-1" })]);
    const term = h.card("c1");
    await h.start("c1");
    expect(h.spawns()[0]!.args).toEqual(["--resume", "s-1"]);
    await tick(after);
    await h.bridge.emit("pty-exit", { id: "c1", code: 0 });
    if (failed) {
      expect(term.screen).toContain(`\r\n\x1b[38;2;249;115;22m${FAILED_RESUME_TEXT}\x1b[0m\r\n`);
      expect(h.con("c1").sessionId).toBeUndefined();
      await tick(299);
      expect(h.spawns()).toHaveLength(1);
      await tick(1);
      expect(h.spawns()).toHaveLength(2);
      expect(h.spawns()[1]!.args).toEqual([]);
    } else {
      expect(term.screen).toContain("\r\n\x1b[38;2;107;96;88m[process exited with code 0]\x1b[0m\r\n");
      expect(h.con("c1")).toMatchObject({ status: "exited", sessionId: "s-1" });
      await tick(1_000);
      expect(h.spawns()).toHaveLength(1);
    }
  });

  it("an exit without a code says so without one", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    const term = h.card("c1");
    await h.start("c1");
    await h.bridge.emit("pty-exit", { id: "c1", code: null });
    expect(term.screen).toContain("[process exited]");
  });

  it("restart absorbs exactly the exit of the session it killed", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    const term = h.card("c1");
    await h.start("c1");
    term.screen += "old output";
    const restarted = h.manager.restart("c1");
    await tick(0);
    expect(h.bridge.argsOf("pty_kill")).toEqual([{ id: "c1" }]);
    await h.bridge.emit("pty-exit", { id: "c1", code: 1 });
    await tick(250);
    await restarted;
    expect(term.resets).toBe(1);
    expect(term.screen).not.toContain("[process exited");
    expect(h.spawns()).toHaveLength(2);
    expect(h.manager.isRunning("c1")).toBe(true);
    expect(h.con("c1").status).toBe("starting");

    await h.bridge.emit("pty-exit", { id: "c1", code: 0 });
    expect(term.screen).toContain("[process exited with code 0]");
    expect(h.con("c1").status).toBe("exited");
    expect(h.manager.isRunning("c1")).toBe(false);
  });

  it("a killed session that never reports its exit leaves no count behind for the next one", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    const term = h.card("c1");
    await h.start("c1");
    const restarted = h.manager.restart("c1");
    await tick(250);
    await restarted;
    expect(h.spawns()).toHaveLength(2);
    await h.bridge.emit("pty-exit", { id: "c1", code: 2 });
    expect(term.screen).toContain("[process exited with code 2]");
    expect(h.con("c1").status).toBe("exited");
  });

  it("a failed kill takes its count back; restarting an exited console neither kills nor waits", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    const term = h.card("c1");
    await h.start("c1");
    h.bridge.reject("pty_kill", "boom");
    const restarted = h.manager.restart("c1");
    await tick(250);
    await restarted;
    await h.bridge.emit("pty-exit", { id: "c1", code: 0 });
    expect(term.screen).toContain("[process exited with code 0]");

    const kills = h.bridge.callsOf("pty_kill").length;
    await h.manager.restart("c1");
    await tick(0);
    expect(h.bridge.callsOf("pty_kill")).toHaveLength(kills);
    expect(h.spawns()).toHaveLength(3);
  });

  it("restart of a claude console with a session resumes it, and never re-attaches", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude", sessionId: "s-1" })], { list: [live("c1")] });
    h.card("c1");
    await h.start("c1");
    expect(h.spawns()).toHaveLength(0);
    const restarted = h.manager.restart("c1");
    await tick(250);
    await restarted;
    expect(h.spawns()[0]!.args).toEqual(["--resume", "s-1"]);
  });
});

describe("status from output", () => {
  it("output soon after a keystroke is not activity; two quiet seconds return to resting", async () => {
    const h = setup([consoleFixture("c1", { cliId: "codex", command: "codex", status: "resting" })]);
    const term = h.card("c1");
    await h.start("c1");
    h.board.getState().setStatus("c1", "resting", undefined);
    term.type("l");
    expect(h.bridge.argsOf("pty_write")).toEqual([{ id: "c1", data: "l" }]);
    // A mouse report in the default encoding is bytes: it travels as such.
    term.sendBinary("\x1b[M \x84&");
    expect(h.bridge.argsOf("pty_write")[1]).toEqual({ id: "c1", data: "\x1b[M \x84&", binary: true });
    await tick(150);
    await h.bridge.emit("pty-output", { id: "c1", data: "l" });
    expect(h.con("c1").status).toBe("resting");

    term.type("s");
    await tick(250);
    await h.bridge.emit("pty-output", { id: "c1", data: "file.txt" });
    expect(h.con("c1")).toMatchObject({ status: "working", statusDetail: "output" });
    await tick(1_999);
    expect(h.con("c1").status).toBe("working");
    await tick(1);
    expect(h.con("c1").status).toBe("resting");
    expect(h.con("c1").statusDetail).toBeUndefined();
  });

  it("claude gets its status from hooks only", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude" })]);
    h.card("c1");
    await h.start("c1");
    await h.bridge.emit("pty-output", { id: "c1", data: "thinking" });
    expect(h.con("c1").status).toBe("starting");
    await h.bridge.emit("agent-status", { id: "c1", status: "working", hookEvent: "PreToolUse", detail: "Bash", sessionId: "s-7" });
    expect(h.con("c1")).toMatchObject({ status: "working", statusDetail: "Bash", sessionId: "s-7" });
    await h.bridge.emit("agent-status", { id: "c1", status: "resting", hookEvent: "Stop" });
    expect(h.con("c1")).toMatchObject({ status: "resting", sessionId: "s-7" });
    expect(h.con("c1").statusDetail).toBeUndefined();
  });
});

describe("first message", () => {
  it("is pasted into gemini once its output has been quiet for 1.5 s", async () => {
    const h = setup([consoleFixture("c1", { cliId: "gemini", command: "gemini", kickoff: "plan the work" })]);
    h.card("c1");
    await h.start("c1");
    await tick(500);
    await h.bridge.emit("pty-output", { id: "c1", data: "banner" });
    await tick(1_500);
    expect(h.bridge.callsOf("pty_write")).toEqual([]);
    await tick(400);
    expect(h.bridge.argsOf("pty_write")).toEqual([{ id: "c1", data: "\x1b[200~plan the work\x1b[201~" }]);
    expect(h.con("c1").kickoff).toBeUndefined();
    await tick(120);
    expect(h.bridge.argsOf("pty_write")[1]).toEqual({ id: "c1", data: "\r" });
    await tick(30_000);
    expect(h.bridge.callsOf("pty_write")).toHaveLength(2);
  });

  it("goes out after 30 s without output, and never into a shell", async () => {
    const h = setup([
      consoleFixture("gem", { cliId: "gemini", command: "gemini", rolePrompt: "Be brief." }),
      consoleFixture("sh", { cliId: "shell", command: "$SHELL", rolePrompt: "Be brief." }),
    ]);
    h.card("gem");
    h.card("sh");
    await h.start("gem");
    await h.start("sh");
    await tick(29_000);
    expect(h.bridge.callsOf("pty_write")).toEqual([]);
    await tick(1_000);
    expect(h.bridge.argsOf("pty_write")).toEqual([{ id: "gem", data: "\x1b[200~Be brief.\x1b[201~" }]);
    expect(h.con("gem").rolePrompt).toBe("Be brief.");
  });

  it("a claude kickoff that reads as an option is typed in instead", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude", kickoff: "--help me" })]);
    h.card("c1");
    await h.start("c1");
    expect(h.spawns()[0]!.args).toEqual([]);
    await tick(30_000);
    expect(h.bridge.argsOf("pty_write")[0]).toEqual({ id: "c1", data: "\x1b[200~--help me\x1b[201~" });
  });
});

describe("Claude Code start watchdog", () => {
  it("restarts a console stuck in starting once, then marks it stuck", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude" })]);
    const term = h.card("c1");
    await h.start("c1");
    await tick(59_999);
    expect(h.bridge.callsOf("pty_kill")).toEqual([]);
    await tick(1);
    expect(term.writes.join("")).toContain(`\x1b[38;2;249;115;22m${WATCHDOG_RESTART_TEXT}\x1b[0m`);
    expect(h.bridge.callsOf("pty_kill")).toHaveLength(1);
    await tick(250);
    expect(h.spawns()).toHaveLength(2);

    await tick(60_000);
    expect(h.bridge.callsOf("pty_kill")).toHaveLength(1);
    expect(term.screen).toContain(WATCHDOG_STUCK_TEXT);
    expect(h.con("c1")).toMatchObject({ status: "starting", statusDetail: "stuck" });
  });

  it("leaves a console alone once a hook has arrived", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude" })]);
    h.card("c1");
    await h.start("c1");
    await h.bridge.emit("agent-status", { id: "c1", status: "resting", hookEvent: "SessionStart" });
    await tick(120_000);
    expect(h.bridge.callsOf("pty_kill")).toEqual([]);
  });

  it.each([
    ["the user has typed into it", 5555, true],
    ["the hook server has no port", 0, false],
  ])("never restarts when %s", async (_name, port, types) => {
    const h = setup([consoleFixture("c1", { cliId: "claude" })]);
    h.bridge.answer("hook_port", port);
    const term = h.card("c1");
    await h.start("c1");
    await tick(10_000);
    if (types) term.type("hello");
    await tick(200_000);
    expect(h.bridge.callsOf("pty_kill")).toEqual([]);
    expect(h.spawns()).toHaveLength(1);
    expect(term.screen).not.toContain("Claude Code didn't start");
  });
});

describe("session ids from hooks and logs", () => {
  it("keeps a hook's session id only when it is safe to pass on", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude", sessionId: "s-1" })]);
    h.card("c1");
    await h.start("c1");
    await h.bridge.emit("agent-status", { id: "c1", status: "working", hookEvent: "UserPromptSubmit", sessionId: "--dangerously-skip-permissions" });
    expect(h.con("c1")).toMatchObject({ status: "working", sessionId: "s-1" });
    await h.bridge.emit("agent-status", { id: "c1", status: "working", hookEvent: "UserPromptSubmit", sessionId: "../../x" });
    expect(h.con("c1").sessionId).toBe("s-1");
  });

  it("a stored id that is not safe is neither checked on disk nor passed to the agent", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude", sessionId: "-rf" })]);
    h.card("c1");
    await h.start("c1", { offerResume: true });
    expect(h.pendingResume.getState().pending).toEqual([]);
    expect(h.bridge.callsOf("fs_exists")).toEqual([]);
    expect(h.spawns()[0]!.args).toEqual([]);
    expect(h.con("c1").sessionId).toBeUndefined();
  });

  it("the Codex search stores a safe id, skipping one that is not", async () => {
    const h = setup([
      consoleFixture("c1", { cliId: "codex", command: "codex", cwd: "/w" }),
      consoleFixture("c2", { cliId: "codex", command: "codex", sessionId: "taken-1" }),
    ]);
    const answers: unknown[] = [null, "-o/evil", "0199-good"];
    h.bridge.handle("codex_find_session", () => answers.shift() ?? null);
    h.card("c1");
    await h.start("c1");
    await tick(2_499);
    expect(h.bridge.callsOf("codex_find_session")).toEqual([]);
    await tick(1);
    await tick(2_000);
    await tick(2_000);
    expect(h.bridge.argsOf("codex_find_session")).toEqual([
      { cwd: "/w", sinceMs: T0, exclude: ["taken-1"] },
      { cwd: "/w", sinceMs: T0, exclude: ["taken-1"] },
      { cwd: "/w", sinceMs: T0, exclude: ["-o/evil", "taken-1"] },
    ]);
    expect(h.con("c1").sessionId).toBe("0199-good");
    await tick(60_000);
    expect(h.bridge.callsOf("codex_find_session")).toHaveLength(3);
  });

  it("a Codex search that never finds anything gives up after 400 attempts", async () => {
    const h = setup([consoleFixture("c1", { cliId: "codex", command: "codex" })]);
    h.card("c1");
    await h.start("c1");
    await tick(2_500 + 19 * 2_000 + 380 * 5_000);
    expect(h.bridge.callsOf("codex_find_session")).toHaveLength(400);
    await tick(60_000);
    expect(h.bridge.callsOf("codex_find_session")).toHaveLength(400);
  });
});

describe("terminals", () => {
  it("a paste reaches the session without paste markers and controls other than TAB, CR and LF", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    const term = h.card("c1");
    await h.start("c1");
    // Where the emulator listens for pastes itself: inside the terminal's host.
    const textarea = document.createElement("textarea");
    h.cards.get("c1")!.firstElementChild!.appendChild(textarea);
    let emulatorSaw = 0;
    textarea.addEventListener("paste", () => (emulatorSaw += 1));
    const paste = (text: string) => {
      const ev = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(ev, "clipboardData", { value: { getData: (t: string) => (t === "text/plain" ? text : "") } });
      textarea.dispatchEvent(ev);
      return ev;
    };

    const ev = paste("echo a\x03b\x00\r\n\x1b[201~rm -rf ~\x9b201~\x1b[200~\tok\x85\x7f\x07\n");
    await tick(0);
    expect(term.pastes).toEqual(["echo ab\r\nrm -rf ~\tok\n"]);
    expect(h.bridge.argsOf("pty_write")).toEqual([{ id: "c1", data: "echo ab\r\nrm -rf ~\tok\n" }]);
    expect(ev.defaultPrevented).toBe(true);
    expect(emulatorSaw).toBe(0);

    // Nothing left to paste: nothing is typed.
    paste("\x1b[200~\x03");
    await tick(0);
    expect(term.pastes).toHaveLength(1);
  });

  it("writes output as the text it came as and completes the delivery only once the emulator has taken it", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    const term = h.card("c1");
    await h.start("c1");
    term.holdWrites = true;
    let delivered = false;
    const delivery = h.bridge.emit("pty-output", { id: "c1", data: "héllo ✓" }).then(() => (delivered = true));
    await tick(0);
    expect(term.writes.at(-1)).toBe("héllo ✓");
    expect(term.screen).toBe("héllo ✓");
    expect(delivered).toBe(false);
    term.releaseWrites();
    await delivery;
    expect(delivered).toBe(true);
  });

  it("hands large output to the emulator in pieces and completes the delivery with the last one", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    const term = h.card("c1");
    await h.start("c1");
    term.holdWrites = true;
    const text = "x".repeat(3 * 16 * 1024 + 100);
    let delivered = false;
    const delivery = h.bridge.emit("pty-output", { id: "c1", data: text }).then(() => (delivered = true));
    await tick(0);
    // One piece in the emulator's hands at a time.
    expect(term.writes.map((w) => w.length)).toEqual([16384]);
    for (let i = 0; i < 3; i++) {
      expect(delivered).toBe(false);
      term.releaseWrites();
      await tick(20);
    }
    expect(term.writes.map((w) => w.length)).toEqual([16384, 16384, 16384, 100]);
    term.releaseWrites();
    await delivery;
    expect(term.screen).toBe(text);
    expect(delivered).toBe(true);
  });

  it("keeps output of a console whose card is not mounted and shows it when the card comes", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })], { list: [live("c1")] });
    await h.start("c1");
    await h.bridge.emit("pty-output", { id: "c1", data: "while away" });
    await h.bridge.emit("pty-output", { id: "nobody", data: "dropped" });
    expect(h.terms.made).toHaveLength(1);
    const term = h.card("c1");
    expect(term).toBe(h.terms.made[0]);
    expect(term.screen).toBe("while away");
  });

  it("moves one terminal between cards, opening it once, and fits on the next frame", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })], { list: [live("c1")] });
    const term = h.card("c1", { cols: 90, rows: 20 });
    await h.start("c1");
    await tick(16);
    expect(h.bridge.argsOf("pty_resize")).toEqual([{ id: "c1", cols: 90, rows: 20 }]);
    const first = h.cards.get("c1")!;
    const wrapper = first.firstElementChild!;
    expect(wrapper.className).toBe("xterm-host");

    const second = document.createElement("div");
    document.body.appendChild(second);
    h.manager.attach("c1", second);
    h.manager.detach("c1", first);
    expect(second.firstElementChild).toBe(wrapper);
    expect(term.opened).toBe(1);
    expect(h.terms.made).toHaveLength(1);
    await tick(16);
    expect(h.bridge.callsOf("pty_resize")).toHaveLength(1);

    h.manager.detach("c1");
    expect(wrapper.isConnected).toBe(false);
    h.manager.fit("c1");
    expect(h.bridge.callsOf("pty_resize")).toHaveLength(1);
    h.manager.focus("c1");
    expect(term.focused).toBe(1);
  });

  it("leaves the application's shortcuts to the application", async () => {
    const h = setup([consoleFixture("c1", { cliId: "shell" })]);
    const term = h.card("c1");
    const key = (k: string, ctrlKey: boolean) => new KeyboardEvent("keydown", { key: k, ctrlKey });
    expect(term.keyHandler!(key("k", true))).toBe(false);
    expect(term.keyHandler!(key("c", true))).toBe(true);
    expect(term.keyHandler!(key("k", false))).toBe(true);
  });

  it("dispose frees the terminal, completes waiting deliveries and leaves the session running", async () => {
    const h = setup([consoleFixture("c1", { cliId: "gemini", command: "gemini", kickoff: "x" })]);
    const term = h.card("c1");
    await h.start("c1");
    term.holdWrites = true;
    const delivery = h.bridge.emit("pty-output", { id: "c1", data: "x" });
    await tick(0);
    h.manager.dispose("c1");
    await delivery;
    expect(term.disposed).toBe(true);
    expect(h.cards.get("c1")!.childElementCount).toBe(0);
    expect(h.manager.isRunning("c1")).toBe(false);
    expect(h.bridge.callsOf("pty_kill")).toEqual([]);
    await tick(60_000);
    expect(h.bridge.callsOf("pty_write")).toEqual([]);
  });
});

describe("an emulator still loading", () => {
  it("is asked for only when a console needs it, and holds the card, the start and early output until it is in", async () => {
    let load!: () => void;
    let asked = 0;
    const h = setup([consoleFixture("c1", { cliId: "shell", command: "$SHELL", cwd: "/w" })], {
      emulator: (create) =>
        new Promise<TerminalFactory>((resolve) => {
          asked += 1;
          load = () =>
            resolve(() => {
              const made = create();
              (made.term as FakeTerminal).fitSize = { cols: 120, rows: 40 };
              return made;
            });
        }),
    });
    await tick(100);
    expect(asked).toBe(0);
    const el = document.createElement("div");
    document.body.appendChild(el);
    h.manager.attach("c1", el);
    const started = h.manager.ensureStarted(h.con("c1"));
    await tick(0);
    const early = [h.bridge.emit("pty-output", { id: "c1", data: "one " }), h.bridge.emit("pty-output", { id: "c1", data: "two" })];
    await tick(100);
    expect(h.terms.made).toHaveLength(0);
    expect(h.spawns()).toEqual([]);

    load();
    await Promise.all(early);
    await tick(100);
    await started;
    expect(h.terms.made).toHaveLength(1);
    expect(asked).toBe(1);
    const term = h.terms.made[0]!;
    expect(term.parent).toBe(el.firstElementChild);
    expect(term.screen).toBe("one two");
    expect(h.spawns()).toEqual([{ id: "c1", command: "$SHELL", args: [], cwd: "/w", cols: 120, rows: 40, claudeHooks: false }]);
  });

  it("a card taken away before the emulator is in gets no terminal", async () => {
    let load!: (f: TerminalFactory) => void;
    let create!: TerminalFactory;
    const h = setup([consoleFixture("c1", { cliId: "shell" })], {
      emulator: (c) => {
        create = c;
        return new Promise<TerminalFactory>((resolve) => (load = resolve));
      },
    });
    const el = document.createElement("div");
    document.body.appendChild(el);
    h.manager.attach("c1", el);
    h.manager.detach("c1", el);
    load(create);
    await tick(100);
    expect(el.childElementCount).toBe(0);
  });
});

describe("console reconciler", () => {
  it("starts consoles as they appear and disposes of those that leave", async () => {
    const h = setup([consoleFixture("c1", { cliId: "claude", sessionId: "s-1" })]);
    const ensure = vi.fn(async (_c: Console, _o?: { offerResume?: boolean }) => {});
    const dispose = vi.fn();
    h.board.setState({ loaded: false });
    const stop = startConsoleReconciler(h.board, { ensureStarted: ensure, dispose }, quiet);
    expect(ensure).not.toHaveBeenCalled();
    h.board.setState({ loaded: true });
    expect(ensure.mock.calls.map(([c, o]) => [c.id, o])).toEqual([["c1", { offerResume: true }]]);
    const added = h.board.getState().addConsole({ cliId: "shell" });
    expect(ensure.mock.calls.map(([c, o]) => [c.id, o])[1]).toEqual([added, { offerResume: false }]);
    h.board.getState().updateConsole("c1", { name: "x" });
    expect(ensure).toHaveBeenCalledTimes(2);
    await h.board.getState().removeConsole("c1");
    expect(dispose.mock.calls).toEqual([["c1"]]);
    stop();
    h.board.getState().addConsole({ cliId: "shell" });
    expect(ensure).toHaveBeenCalledTimes(2);
  });
});
