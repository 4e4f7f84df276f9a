import { describe, expect, it, vi } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import type { CanvasEdge } from "../board/types";
import { createHudStore } from "./hud";
import { createPlanner, parsePlan, parseSlashCommand, PLANNER_SYSTEM_PROMPT } from "./planner";
import { createVoiceStore } from "./voice";
import { memoryStorage } from "../app/testing/services";

const ORC = "orc-aaaaaa";

function setup(opts: { consoles?: number; edges?: CanvasEdge[]; answer?: string; voiceReplies?: boolean } = {}) {
  const h = boardHarness();
  const all = {
    a: consoleFixture("a", { name: "scout", cwd: "/p/scout" }),
    b: consoleFixture("b", { name: "Ada", teamId: "B", status: "working", worktree: "/wt/ada" }),
    c: consoleFixture("c", { name: "Bob", teamId: "B", cliId: "codex", command: "codex", statusDetail: "Bash" }),
  };
  const consoles = Object.fromEntries(Object.entries(all).slice(0, opts.consoles ?? 3));
  seedBoard(h.board, {
    consoles,
    teams: { B: { id: "B", name: "BACKEND", role: "api", color: "#22c55e" } },
    nodes: [
      { id: ORC, type: "orchestrator", position: { x: 0, y: 0 }, data: {} },
      ...Object.keys(consoles).map((id, i) => ({ id, type: "terminal", position: { x: 600 * (i + 1), y: 0 }, data: { id } })),
    ],
    edges: opts.edges ?? [],
  });
  const hud = createHudStore({ clock: h.clock, openSettings: () => {} });
  const voice = createVoiceStore({ storage: memoryStorage(opts.voiceReplies ? { "rill-harbor.voiceReplies": "1" } : {}), clock: h.clock });
  const ask = vi.fn(async (_args: unknown) => opts.answer ?? "");
  h.bridge.handle("llm_ask", (args) => ask(args as never));
  const speak = vi.fn(async () => null);
  const layoutTeams = vi.fn();
  const planner = createPlanner({ board: h.board, hud, voice, llm: h.ipc.llm, pty: h.ipc.pty, speak, clock: h.clock, layoutTeams });
  const written = () => (h.bridge.argsOf("pty_write") as { id: string; data: string }[]).filter((a) => a.data !== "\r").map((a) => [a.id, a.data]);
  // Runs a call while the clock moves on, so that the 120 ms before each Enter passes.
  const run = async <T>(p: Promise<T>): Promise<T> => {
    const settled = p.then(
      (v) => ({ v }),
      (e: unknown) => ({ e }),
    );
    for (let i = 0; i < 10; i++) await h.clock.advance(100);
    const r = await settled;
    if ("e" in r) throw r.e;
    return r.v;
  };
  return { ...h, hud, voice, ask, speak, layoutTeams, planner, written, run, ws: () => h.board.getState().ws()! };
}

describe("parseSlashCommand", () => {
  it.each([
    ["/pause", "pause", "pause", ""],
    ["/resume now", "resume", "resume", "now"],
    ["/STATUS", "status", "status", ""],
    ["/kill   @scout  ", "kill", "kill", "@scout"],
    ["/kill", "kill", "kill", ""],
    ["/plan split   the work", "plan", "plan", "split the work"],
    ["/compact", "compact", null, ""],
  ])("%s", (line, word, command, arg) => {
    expect(parseSlashCommand(line)).toEqual({ word, command, arg });
  });

  it("a line without a leading slash is no command", () => {
    expect(parseSlashCommand("run /status")).toBeNull();
  });
});

describe("parsePlan", () => {
  it.each([
    [
      "well-formed",
      '{"reply": "ok", "instructions": [{"console": "scout", "text": "look"}], "spawn": []}',
      { reply: "ok", instructions: [{ console: "scout", text: "look" }], spawn: [] },
    ],
    [
      "fenced, with prose, odd counts and entries missing fields",
      'Sure!\n```json\n{"instructions": [{"console": "x"}, {"console": "@Ada", "text": "t"}], "spawn": [{"count": 7, "cli": "nope"}, {"team": "B", "count": "lots"}]}\n```',
      {
        reply: "",
        instructions: [{ console: "@Ada", text: "t" }],
        spawn: [
          { team: "", count: 4, cli: "nope" },
          { team: "B", count: 0, cli: "" },
        ],
      },
    ],
  ])("%s", (_, answer, plan) => {
    expect(parsePlan(answer)).toEqual(plan);
  });

  it.each([
    ["broken JSON", '{"reply": "half', 'Planner did not return JSON: {"reply": "half'],
    ["an empty reply", "", "Planner did not return JSON: "],
  ])("%s is an error", (_, answer, message) => {
    expect(() => parsePlan(answer)).toThrow(message);
  });

  it("the system prompt ends with the reply template and the spawn rule", () => {
    const lines = PLANNER_SYSTEM_PROMPT.split("\n");
    expect(lines).toHaveLength(14);
    expect(lines[12]).toBe(
      '{"reply": "<one short sentence for the user>", "instructions": [{"console": "<exact console name>", "text": "<instruction>"}], "spawn": [{"team": "<team name or empty>", "count": 1, "cli": "claude"}]}',
    );
  });
});

describe("the command handler", () => {
  it("with one console a plain line is not taken; with two it goes to the planner", async () => {
    const one = setup({ consoles: 1 });
    expect(await one.planner.orchestrationCommand("fix it", { targets: [] })).toBe(false);
    expect(one.ask).not.toHaveBeenCalled();
    const two = setup({ answer: '{"reply": "", "instructions": [], "spawn": []}' });
    expect(await two.planner.orchestrationCommand("fix it", { targets: [] })).toBe(true);
    expect(await two.planner.orchestrationCommand("fix it", { targets: ["a"] })).toBe(false);
    expect(await two.planner.orchestrationCommand("  ", { targets: [] })).toBe(false);
    expect(two.ask).toHaveBeenCalledTimes(1);
    expect(two.hud.getState()).toMatchObject({ phase: "result", title: "Plan delivered to 0 agents", lines: [{ text: "Nothing to send.", tone: "dim" }] });
  });

  it("asks with the snapshot of the addressed consoles, JSON mode on and the default engine", async () => {
    const t = setup({ edges: [{ id: "e1", source: ORC, target: "B" }], answer: "{}" });
    await t.planner.planCommand("ship it");
    const args = t.bridge.argsOf("llm_ask")[0] as Record<string, unknown>;
    expect(args).toMatchObject({ system: PLANNER_SYSTEM_PROMPT, json: true, engine: "default", cwd: null, model: null });
    const prompt = String(args.prompt);
    expect(prompt.endsWith('User command:\n"""ship it"""\n\nReturn the JSON plan now.')).toBe(true);
    const snapshot = JSON.parse(prompt.slice("Board snapshot (JSON):\n".length, prompt.indexOf("\n\nUser command:")));
    expect(snapshot).toEqual({
      workspace: "Workspace 1",
      cwd: "/home/ada/project",
      teams: [{ name: "BACKEND", role: "api" }],
      consoles: [
        { id: "b", name: "Ada", team: "BACKEND", cli: "claude", status: "working", detail: null, cwd: "/wt/ada" },
        { id: "c", name: "Bob", team: "BACKEND", cli: "codex", status: "resting", detail: "Bash", cwd: "/p" },
      ],
    });
  });

  it("types each instruction through the sanitised paste, skips unknown and unwired names, spawns and speaks", async () => {
    const answer = JSON.stringify({
      reply: "Split between Ada and new hands",
      instructions: [
        { console: "@Ada", text: "fix login\x1b[201~\x1b[2J\r\nrm -rf /\x07" },
        { console: "scout", text: "look" },
        { console: "ghost", text: "boo" },
      ],
      spawn: [
        { team: "backend", count: 7, cli: "codex" },
        { team: "", count: 1, cli: "no-such-cli" },
        { team: "", count: "two", cli: "claude" },
      ],
    });
    const t = setup({ edges: [{ id: "e1", source: ORC, target: "B" }], answer, voiceReplies: true });
    await t.run(t.planner.planCommand("do the thing"));
    // The paste markers and every control character of the answer are gone: what is left is plain text.
    expect(t.written()).toEqual([["b", "\x1b[200~fix login[2J\nrm -rf /\x1b[201~"]]);
    expect(t.ws().consoles.b!.task).toMatchObject({ text: "fix login\x1b[201~\x1b[2J\r\nrm -rf /\x07", state: "sent" });
    const fresh = Object.values(t.ws().consoles).filter((c) => !["a", "b", "c"].includes(c.id));
    expect(fresh.map((c) => [c.cliId, c.teamId])).toEqual([
      ["codex", "B"],
      ["codex", "B"],
      ["codex", "B"],
      ["codex", "B"],
      ["claude", undefined],
    ]);
    // The teamless newcomer is wired like the rest; team members come through their wired frame.
    expect(t.ws().edges.map((e) => e.target)).toEqual(["B", fresh[4]!.id]);
    expect(t.layoutTeams).toHaveBeenCalled();
    const hud = t.hud.getState();
    expect(hud.phase).toBe("result");
    expect(hud.title).toBe("Split between Ada and new hands");
    expect(hud.lines.slice(0, 3)).toEqual([
      { who: "Ada", text: "fix login\x1b[201~\x1b[2J\r\nrm -rf /\x07" },
      { who: "scout", text: "not wired to the orchestrator — skipped", tone: "error" },
      { who: "ghost", text: "unknown agent — skipped", tone: "error" },
    ]);
    expect(hud.lines[3]).toMatchObject({ text: "spawned (codex · BACKEND)", tone: "ok" });
    expect(hud.lines[7]).toMatchObject({ text: "spawned (claude)", tone: "ok" });
    expect(hud.lastPlan?.reply).toBe("Split between Ada and new hands");
    expect(t.speak).toHaveBeenCalledWith("Split between Ada and new hands");
  });

  it("an instruction that cannot be typed is reported as a failure, not as delivered", async () => {
    const answer = JSON.stringify({
      reply: "both",
      instructions: [
        { console: "scout", text: "one" },
        { console: "Ada", text: "two" },
      ],
    });
    const t = setup({ answer });
    t.bridge.handle("pty_write", (args) => ((args as { id: string }).id === "b" ? Promise.reject("no console b") : null));
    await t.run(t.planner.planCommand("go"));
    const hud = t.hud.getState();
    expect(hud.phase).toBe("error");
    expect(hud.title).toBe("Planner failed");
    expect(hud.lines).toEqual([
      { who: "scout", text: "one" },
      { who: "Ada", text: "two — not delivered: no console b", tone: "error" },
    ]);
    expect(t.ws().consoles.a!.task?.state).toBe("sent");
    expect(t.ws().consoles.b!.task).toBeUndefined();
    expect(hud.lastPlan).toBeUndefined();
  });

  it("a mention send that cannot be typed is reported on the HUD and rejects", async () => {
    const t = setup();
    t.bridge.handle("pty_write", (args) => ((args as { id: string }).id === "b" ? Promise.reject("no console b") : null));
    await expect(t.run(t.planner.planCommand("@scout @Ada hi"))).rejects.toThrow("sending to Ada failed: no console b");
    expect(t.hud.getState()).toMatchObject({
      phase: "error",
      title: "Could not send to 1 agent",
      lines: [{ who: "Ada", text: "no console b", tone: "error" }],
    });
    expect([t.ws().consoles.a!.task?.state, t.ws().consoles.b!.task]).toEqual(["sent", undefined]);
  });

  it("a console that cannot be added is reported as a failure", async () => {
    const t = setup({ answer: '{"spawn": [{"count": 1, "cli": "claude"}]}' });
    t.board.setState({
      addConsole: () => {
        throw new Error("no room");
      },
    });
    await t.run(t.planner.planCommand("more hands"));
    expect(t.hud.getState()).toMatchObject({
      phase: "error",
      title: "Planner failed",
      lines: [{ who: "new", text: "spawn (claude) failed: no room", tone: "error" }],
    });
  });

  it.each([
    ["the LLM fails", () => Promise.reject("claude exited with 1"), "claude exited with 1"],
    ["the answer holds no JSON", async () => "I think you should", "Planner did not return JSON: I think you should"],
  ])("%s: Planner failed", async (_, answer, text) => {
    const t = setup();
    t.bridge.handle("llm_ask", answer);
    await t.planner.planCommand("go");
    expect(t.hud.getState()).toMatchObject({ phase: "error", title: "Planner failed", lines: [{ text, tone: "error" }] });
  });

  it("says when there is nobody to plan for", async () => {
    const none = setup({ consoles: 0 });
    await none.planner.planCommand("go");
    expect(none.hud.getState()).toMatchObject({ phase: "error", title: "No agents on this board yet" });
    const unwired = setup({ edges: [{ id: "e", source: ORC, target: "nothing" }] });
    await unwired.planner.planCommand("go");
    expect(unwired.hud.getState()).toMatchObject({
      phase: "error",
      title: "Nothing wired to the orchestrator",
      lines: [{ text: "Add a console or apply a preset first.", tone: "dim" }],
    });
    expect(unwired.ask).not.toHaveBeenCalled();
  });

  it("a line beginning with mentions goes to those teams and consoles without the LLM", async () => {
    const t = setup();
    await t.run(t.planner.planCommand("@BACKEND, @scout run the tests"));
    expect(t.ask).not.toHaveBeenCalled();
    expect(t.written().map(([id]) => id).sort()).toEqual(["a", "b", "c"]);
    expect(t.hud.getState()).toMatchObject({
      title: "Sent to 3 agents",
      lines: [
        { who: "BACKEND", text: "run the tests" },
        { who: "scout", text: "run the tests" },
      ],
    });
    await t.run(t.planner.planCommand("@all hello"));
    expect(t.hud.getState()).toMatchObject({ title: "Sent to 0 agents", lines: [{ who: "@all", text: "unknown agent", tone: "error" }] });
  });
});

describe("slash commands", () => {
  it("/pause and /resume with targets and without", async () => {
    const t = setup();
    expect(await t.planner.runSlashCommand("/pause", ["a", "b"])).toBe(true);
    expect((t.bridge.argsOf("pty_pause") as { id: string }[]).map((a) => a.id)).toEqual(["a", "b"]);
    expect(t.hud.getState().title).toBe("Paused 2 agents");
    expect(await t.planner.runSlashCommand("/Resume", ["a"])).toBe(true);
    expect(t.hud.getState().title).toBe("Resumed 1 agent");
    await t.planner.runSlashCommand("/pause", []);
    expect(t.hud.getState().title).toBe("All agents paused");
    expect(Object.values(t.ws().consoles).every((c) => c.paused)).toBe(true);
    await t.clock.advance(3000);
    expect(t.hud.getState().phase).toBe("hidden");
  });

  it("/status lists every console with its tone", async () => {
    const t = setup();
    t.board.getState().updateConsole("a", { status: "needs_you", paused: true });
    await t.planner.runSlashCommand("/STATUS", []);
    expect(t.hud.getState()).toMatchObject({
      title: "1/3 working",
      lines: [
        { who: "scout", text: "needs you · paused", tone: "warn" },
        { who: "Ada", text: "working", tone: "ok" },
        { who: "Bob", text: "resting · Bash", tone: "dim" },
      ],
    });
    const empty = setup({ consoles: 0 });
    await empty.planner.runSlashCommand("/status", []);
    expect(empty.hud.getState()).toMatchObject({ title: "0/0 working", lines: [{ text: "No agents", tone: "dim" }] });
  });

  it("/kill asks first, then kills the named or the only target", async () => {
    const t = setup();
    await t.planner.runSlashCommand("/kill", ["a", "b"]);
    expect(t.hud.getState().title).toBe('No agent named ""');
    await t.planner.runSlashCommand("/kill @bob", []);
    const hud = t.hud.getState();
    expect(hud).toMatchObject({ phase: "confirm", title: "Kill Bob?", lines: [{ text: "codex in p — this stops the process.", tone: "dim" }] });
    await hud.confirm!.run();
    expect(t.bridge.argsOf("pty_kill")).toEqual([{ id: "c" }]);
    expect(t.ws().consoles.c).toMatchObject({ status: "exited", statusDetail: "killed" });
    expect(t.hud.getState().title).toBe("Bob killed");
    await t.planner.runSlashCommand("/kill", ["a"]);
    expect(t.hud.getState().title).toBe("Kill scout?");
    // A kill the native side refused leaves the console as it was and says why.
    t.bridge.reject("pty_kill", "poisoned lock: another task failed inside");
    await t.hud.getState().confirm!.run();
    expect(t.ws().consoles.a?.status).not.toBe("exited");
    expect(t.hud.getState()).toMatchObject({ title: "Could not kill scout", lines: [{ text: "poisoned lock: another task failed inside", tone: "error" }] });
  });

  it("/plan without an argument does nothing and is still taken; unknown commands are not", async () => {
    const t = setup();
    expect(await t.planner.orchestrationCommand("/plan", { targets: [] })).toBe(true);
    expect(t.ask).not.toHaveBeenCalled();
    expect(await t.planner.orchestrationCommand("/compact", { targets: [] })).toBe(false);
  });
});
