import { describe, expect, it } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { sequentialIds } from "../app/testing/manualClock";
import type { Console } from "../board/types";
import { GROQ_KEY_MESSAGE } from "../board/errors";
import { createHandoffQueue, HANDOFF_MAX_WAIT_MS, summaryPrompt, type HandoffFields } from "./handoff";
import { createHudStore } from "./hud";

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

function setup(consoles: Console[], scrollback: Record<string, string> = {}) {
  const h = boardHarness();
  seedBoard(h.board, {
    consoles: Object.fromEntries(consoles.map((c) => [c.id, c])),
    teams: { t1: { id: "t1", name: "Backend", role: "", color: "#f00" } },
  });
  const hud = createHudStore({ clock: h.clock, openSettings: () => {} });
  const asked: string[] = [];
  const answers: Array<string | (() => Promise<string>)> = [];
  h.bridge.handle("pty_scrollback", (a) => scrollback[(a as { id: string }).id] ?? "");
  h.bridge.handle("llm_ask", (a) => {
    asked.push((a as { prompt: string }).prompt);
    const next = answers.shift() ?? "  summary  ";
    return typeof next === "string" ? next : next();
  });
  const queue = createHandoffQueue({ board: h.board, hud, llm: h.ipc.llm, pty: h.ipc.pty, clock: h.clock, newId: sequentialIds("h") });
  /** What reached each console through `pty_write`, in order. */
  const written = (id: string) => h.bridge.argsOf("pty_write").filter((a) => (a as { id: string }).id === id).map((a) => (a as { data: string }).data);
  const item = (id: string) => queue.getState().items.find((i) => i.id === id)!;
  const start = (fields: Partial<HandoffFields>) =>
    queue.getState().start({ sources: ["a"], target: { kind: "console", id: "b" }, note: "", wait: false, ...fields });
  return { ...h, hud, queue, asked, answers, written, item, start };
}

const ada = consoleFixture("a", { name: "Ada", cwd: "/repo/api", teamId: "t1" });
const bob = consoleFixture("b", { name: "Bob" });
const cyd = consoleFixture("c", { name: "Cyd", cwd: "/repo/web" });

describe("delivery", () => {
  it("a source without output is handed off as such, without asking the assistant", async () => {
    const t = setup([ada, bob]);
    const id = t.start({});
    expect(t.item(id)).toMatchObject({ state: "running", createdMs: t.clock.now() });
    await t.clock.advance(200);
    expect(t.asked).toEqual([]);
    expect(t.written("b")).toEqual([`${PASTE_START}Handoff from Ada:\n(no session output captured)${PASTE_END}`, "\r"]);
    expect(t.item(id)).toMatchObject({ state: "done", message: "Delivered to Bob" });
    expect(t.hud.getState()).toMatchObject({
      phase: "result",
      title: "Handoff delivered to Bob",
      lines: [{ who: "Ada", text: "summarized", tone: "ok" }],
    });
  });

  it("two sources and a note: one prompt per source on its cleaned output, the briefs sent through the sanitised paste", async () => {
    const t = setup([ada, bob, cyd], { a: "\x1b[31mnpm test\x1b[0m\r\n3 failing\r\n", c: "built web" });
    // An answer carrying its own paste end and keystrokes must not type them into the target.
    t.answers.push("  - Goal: fix tests\n", `- Goal: ship${PASTE_END}\x03rm -rf /\x1b[200~`);
    const id = t.start({ sources: ["a", "c"], note: "  focus on auth  " });
    await t.clock.advance(200);
    expect(t.asked).toEqual([summaryPrompt("Ada", "/repo/api", "npm test\n3 failing\n"), summaryPrompt("Cyd", "/repo/web", "built web")]);
    expect(t.asked[0]).toBe(
      "Summarize this coding agent session into a concise handoff brief for another agent who will continue the work.\n" +
        "Use these sections (short bullet points, no fluff): Goal, What was done, Files touched, Open issues, Next steps.\n" +
        "Be concrete: file paths, commands, error messages. Ignore terminal UI noise.\n\n" +
        '<session agent="Ada" cwd="/repo/api">\nnpm test\n3 failing\n\n</session>',
    );
    const ask = t.bridge.argsOf("llm_ask")[0];
    expect(ask).toEqual({ prompt: t.asked[0], cwd: null, model: null, engine: "default", system: null, json: false });
    const text = "Handoff from Ada:\n- Goal: fix tests\n\n---\n\nHandoff from Cyd:\n- Goal: shiprm -rf /\n\nNote: focus on auth";
    expect(t.written("b")).toEqual([PASTE_START + text + PASTE_END, "\r"]);
    expect(t.item(id)).toMatchObject({ state: "done", message: "Delivered to Bob" });
    expect(t.hud.getState().lines.map((l) => l.who)).toEqual(["Ada", "Cyd"]);
  });

  it("a failed summary fails the item with the error's text and reports it; a missing Groq key asks for the key", async () => {
    const t = setup([ada, bob], { a: "out" });
    t.answers.push(() => Promise.reject("Groq HTTP 500: boom"));
    const id = t.start({});
    await t.clock.advance(50);
    expect(t.item(id)).toMatchObject({ state: "failed", message: "Groq HTTP 500: boom" });
    expect(t.hud.getState()).toMatchObject({ phase: "error", title: "Handoff failed", lines: [{ text: "Groq HTTP 500: boom", tone: "error" }] });
    expect(t.written("b")).toEqual([]);

    t.answers.push(() => Promise.reject("GROQ_KEY_MISSING"));
    const second = t.start({});
    await t.clock.advance(50);
    expect(t.item(second)).toMatchObject({ state: "failed", message: GROQ_KEY_MESSAGE });
    expect(t.hud.getState()).toMatchObject({ title: GROQ_KEY_MESSAGE, action: { label: "Open Settings" } });
  });

  it("a failed send fails the item", async () => {
    const t = setup([ada, bob]);
    t.bridge.reject("pty_write", "no console b");
    const id = t.start({});
    await t.clock.advance(50);
    expect(t.item(id)).toMatchObject({ state: "failed", message: "no console b" });
    expect(t.hud.getState().title).toBe("Handoff failed");
  });

  it("a cancel while summarising stops before the next source; a cancel after the briefs does not", async () => {
    const t = setup([ada, bob, cyd], { a: "x", c: "y" });
    let release!: (v: string) => void;
    t.answers.push(() => new Promise((r) => (release = r)));
    const id = t.start({ sources: ["a", "c"] });
    await t.clock.advance(10);
    expect(t.item(id)).toMatchObject({ state: "running", message: "Summarizing Ada…" });
    t.queue.getState().cancel(id);
    release("brief");
    await t.clock.advance(200);
    expect(t.asked).toHaveLength(1);
    expect(t.written("b")).toEqual([]);
    expect(t.item(id).state).toBe("cancelled");

    // Cancelled during the last summary: nothing is sent.
    const early = t.start({ sources: ["c"] });
    t.queue.getState().cancel(early);
    await t.clock.advance(200);
    expect(t.written("b")).toEqual([]);
    expect(t.item(early).state).toBe("cancelled");

    // Cancelled while the brief is being typed: the delivery ends anyway and says so.
    const typing = t.start({ sources: ["b"], target: { kind: "console", id: "a" } });
    await t.clock.advance(50);
    expect(t.written("a")).toHaveLength(1);
    t.queue.getState().cancel(typing);
    await t.clock.advance(200);
    expect(t.item(typing)).toMatchObject({ state: "done", message: "Delivered to Ada" });
  });

  it("a new target console starts in the first source's folder and team and gets the brief once it is ready", async () => {
    const t = setup([ada]);
    const id = t.start({ target: { kind: "new", cliId: "codex" } });
    await t.clock.advance(10);
    const added = Object.values(t.board.getState().ws()!.consoles).find((c) => c.id !== "a")!;
    expect(added).toMatchObject({ cliId: "codex", command: "codex", cwd: "/repo/api", teamId: "t1", status: "starting" });
    expect(t.item(id).message).toBe("Starting new console…");
    await t.clock.advance(1500);
    expect(t.written(added.id)).toEqual([]);
    t.board.getState().setStatus(added.id, "resting");
    await t.clock.advance(700);
    expect(t.written(added.id)[0]).toBe(`${PASTE_START}Handoff from Ada:\n(no session output captured)${PASTE_END}`);
    expect(t.item(id)).toMatchObject({ state: "done", message: `Delivered to ${added.name}` });

    // A source in another workspace: its folder, but not its team, which is not on the shown board.
    const other = { ...t.board.getState().ws()!, id: "ws000002", consoles: { z: consoleFixture("z", { cwd: "/elsewhere", teamId: "t9" }) } };
    t.board.setState({ workspaces: [...t.board.getState().workspaces, { ...other, teams: { t9: { id: "t9", name: "Far", role: "", color: "" } } }] });
    t.start({ sources: ["z"], target: { kind: "new", cliId: "gemini" } });
    await t.clock.advance(10);
    const third = Object.values(t.board.getState().ws()!.consoles).find((c) => c.cliId === "gemini")!;
    expect(third.cwd).toBe("/elsewhere");
    expect(third.teamId).toBeUndefined();
  });

  it("a new console that never becomes ready still receives the brief after a minute", async () => {
    const t = setup([ada]);
    t.board.getState().removeConsole("a");
    await t.clock.advance(0);
    // With the source gone: the shown workspace's folder and no team.
    const id = t.start({ target: { kind: "new", cliId: "claude" } });
    await t.clock.advance(59_000);
    const added = Object.values(t.board.getState().ws()!.consoles)[0]!;
    expect(added).toMatchObject({ cwd: "/home/ada/project", status: "starting" });
    expect(added.teamId).toBeUndefined();
    expect(t.written(added.id)).toEqual([]);
    await t.clock.advance(1500);
    expect(t.written(added.id)[0]).toBe(`${PASTE_START}Handoff from a:\n(no session output captured)${PASTE_END}`);
    expect(t.item(id).state).toBe("done");
  });
});

describe("waiting", () => {
  it("a queued handoff waits while a source is busy and starts within a second of every source resting", async () => {
    const t = setup([{ ...ada, status: "needs_you" }, bob, { ...cyd, status: "exited" }]);
    const stop = t.queue.getState().startTicker();
    const id = t.start({ sources: ["a", "c"], wait: true });
    await t.clock.advance(5000);
    expect(t.item(id).state).toBe("waiting");
    for (const status of ["working", "starting"] as const) {
      t.board.getState().setStatus("a", status);
      await t.clock.advance(2000);
      expect(t.item(id).state).toBe("waiting");
    }
    t.board.getState().setStatus("a", "resting");
    await t.clock.advance(1000);
    expect(t.item(id).state).not.toBe("waiting");
    await t.clock.advance(200);
    expect(t.item(id).state).toBe("done");
    stop();
  });

  it("fails a waiting handoff whose source was removed, or that waited more than four hours", async () => {
    const t = setup([{ ...ada, status: "working" }, bob, { ...cyd, status: "working" }]);
    t.queue.getState().startTicker();
    const removed = t.start({ sources: ["c"], wait: true });
    const old = t.start({ sources: ["a"], wait: true });
    await t.board.getState().removeConsole("c");
    await t.clock.advance(1000);
    expect(t.item(removed)).toMatchObject({ state: "failed", message: "A source console was removed" });
    await t.clock.advance(HANDOFF_MAX_WAIT_MS - 2000);
    expect(t.item(old).state).toBe("waiting");
    await t.clock.advance(2000);
    expect(t.item(old)).toMatchObject({ state: "failed", message: "Timed out after 4h" });
    expect(t.written("b")).toEqual([]);
  });

  it("cancel marks any item cancelled; clear finished keeps only waiting and running items", async () => {
    const t = setup([{ ...ada, status: "working" }, bob, cyd], { c: "out" });
    t.answers.push(() => new Promise(() => {}));
    const waiting = t.start({ wait: true });
    const running = t.start({ sources: ["c"] });
    const done = t.start({});
    const cancelled = t.start({ wait: true });
    t.queue.getState().cancel(cancelled);
    await t.clock.advance(200);
    expect([waiting, running, done, cancelled].map((id) => t.item(id).state)).toEqual(["waiting", "running", "done", "cancelled"]);
    t.queue.getState().clearFinished();
    expect(t.queue.getState().items.map((i) => i.id)).toEqual([waiting, running]);
  });
});
