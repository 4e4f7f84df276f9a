import { describe, expect, it, vi } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import type { CommandHandler } from "../board/features/types";
import {
  acceptMention,
  createCommandBarStore,
  historyStep,
  mentionCandidates,
  mentionQuery,
  parseMentions,
  presetFromWorkspace,
} from "./commandBarStore";

function board2() {
  const h = boardHarness();
  seedBoard(h.board, {
    consoles: {
      s: consoleFixture("s", { name: "scout" }),
      b1: consoleFixture("b1", { name: "Ada", teamId: "B" }),
      b2: consoleFixture("b2", { name: "Bob", teamId: "B", cliId: "codex" }),
      x: consoleFixture("x", { name: "two words" }),
    },
    teams: { B: { id: "B", name: "BACKEND", role: "api", color: "#22c55e" } },
  });
  return h;
}

describe("parseMentions", () => {
  const ws = () => board2().board.getState().ws();
  it.each([
    ["@scout @BACKEND fix the login", ["s", "b1", "b2"], "fix the login"],
    ["@ALL status please", ["s", "b1", "b2", "x"], "status please"],
    ["@nobody hello", [], "@nobody hello"],
    ["mail x@scout now", [], "mail x@scout now"],
    ["@ada  and   @ada again", ["b1"], "and again"],
    ["@scout @backend", ["s", "b1", "b2"], ""],
  ])("%s", (line, targets, rest) => {
    expect(parseMentions(ws(), line)).toEqual({ targets, rest });
  });
});

describe("submitting and routing", () => {
  function setup(handlers: CommandHandler[] = []) {
    const h = board2();
    const bar = createCommandBarStore({ board: h.board, handlers: () => handlers, logger: { warn: vi.fn() } });
    const written = () => (h.bridge.argsOf("pty_write") as { id: string; data: string }[]).map((a) => [a.id, a.data] as [string, string]);
    return { ...h, bar, written };
  }

  it("keeps each line once in the history, newest last, at most 50", async () => {
    const { bar } = setup([async () => true]);
    await bar.getState().submit(" one ");
    await bar.getState().submit("two");
    await bar.getState().submit("one");
    expect(bar.getState().history).toEqual(["two", "one"]);
    for (let i = 0; i < 50; i++) await bar.getState().submit(`line ${i}`);
    expect(bar.getState().history).toHaveLength(50);
    expect(bar.getState().history[0]).toBe("line 0");
    bar.getState().setText("   ");
    await bar.getState().submit();
    expect(bar.getState().text).toBe("   ");
  });

  it("a line of mentions only is remembered but goes nowhere", async () => {
    const handler = vi.fn(async () => true);
    const { bar, written } = setup([handler]);
    bar.getState().setText("@scout");
    await bar.getState().submit();
    expect(bar.getState()).toMatchObject({ text: "", history: ["@scout"] });
    expect(handler).not.toHaveBeenCalled();
    expect(written()).toEqual([]);
  });

  it("asks the handlers in order, skips a failing one, and stops at the first that takes the line", async () => {
    const calls: string[] = [];
    const { bar, written } = setup([
      async () => {
        calls.push("a");
        throw new Error("broken");
      },
      async (text, ctx) => {
        calls.push(`b:${text}:${ctx.targets.join(",")}`);
        return true;
      },
      async () => {
        calls.push("c");
        return true;
      },
    ]);
    await bar.getState().submit("@scout go");
    expect(calls).toEqual(["a", "b:go:s"]);
    expect(written()).toEqual([]);
  });

  it("types what no handler takes into the targets, or every console; control sequences never reach a terminal", async () => {
    const { bar, written, clock } = setup([async () => false]);
    const done = bar.getState().submit("/compact \x1b[201~\x1b]0;pwn\x07now\x03");
    await clock.advance(200);
    await done;
    const data = written();
    expect(data.map(([id]) => id).sort()).toEqual(["b1", "b1", "b2", "b2", "s", "s", "x", "x"]);
    for (const [, d] of data.filter(([, d]) => d !== "\r")) {
      expect(d).toBe("\x1b[200~/compact ]0;pwnnow\x1b[201~");
    }
  });

  it("a failing write rejects the submission", async () => {
    const { bar, bridge, clock } = setup();
    bridge.reject("pty_write", "no console s");
    const done = bar.getState().submit("@scout hi");
    const seen = done.catch((e: unknown) => e);
    await clock.advance(200);
    expect(await seen).toBe("no console s");
  });
});

describe("the input's helpers", () => {
  it("completes mentions: all, teams, consoles by prefix, at most 8, and puts the caret after the blank", () => {
    const { board } = board2();
    const ws = board.getState().ws();
    expect(mentionQuery("fix @ba", 7)).toEqual({ start: 4, query: "ba" });
    expect(mentionQuery("x@ba", 4)).toBeNull();
    expect(mentionCandidates(ws, "", 4).map((c) => [c.kind, c.label, c.hint])).toEqual([
      ["all", "all", "4 consoles"],
      ["team", "BACKEND", "team · 2"],
      ["console", "scout", "claude"],
      ["console", "Ada", "claude · BACKEND"],
      ["console", "Bob", "codex · BACKEND"],
      ["console", "two words", "claude"],
    ]);
    expect(mentionCandidates(ws, "b", 4).map((c) => c.label)).toEqual(["BACKEND", "Bob"]);
    const many = { ...ws!, consoles: Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`c${i}`, consoleFixture(`c${i}`, { name: `bot${i}` })])) };
    expect(mentionCandidates(many, "b", 0)).toHaveLength(8);
    expect(acceptMention("fix @ba now", 7, { start: 4, query: "ba" }, "BACKEND")).toEqual({ text: "fix @BACKEND  now", caret: 13 });
  });

  it("walks the history up and down", () => {
    const h = ["a", "b", "c"];
    const input = (text: string, caret = text.length, selection = false) => ({ text, caret, selection });
    expect(historyStep(h, { index: null }, "up", input(""))).toEqual({ index: 2, text: "c" });
    expect(historyStep(h, { index: 0 }, "up", input("a"))).toEqual({ index: 0, text: "a" });
    expect(historyStep(h, { index: 1 }, "down", input("b"))).toEqual({ index: 2, text: "c" });
    expect(historyStep(h, { index: 2 }, "down", input("c"))).toEqual({ index: null, text: "" });
    expect(historyStep(h, { index: null }, "down", input(""))).toBeNull();
    expect(historyStep([], { index: null }, "up", input(""))).toBeNull();
    expect(historyStep(h, { index: null }, "up", input("two\nlines", 1))).toBeNull();
    expect(historyStep(h, { index: 1 }, "up", input("x\ny", 3))).toBeNull();
    expect(historyStep(h, { index: null }, "up", input("sel", 3, true))).toBeNull();
  });

  it("saves the layout as teams and SOLO; a workspace without consoles saves nothing", () => {
    const { board } = board2();
    board.getState().updateConsole("b2", { rolePrompt: "Build the API" });
    expect(presetFromWorkspace(board.getState().ws(), " ", "p1")).toEqual({
      id: "p1",
      name: "Workspace 1 layout",
      teams: [
        { name: "BACKEND", role: "api", color: "#22c55e", count: 2, cliId: "claude", rolePrompt: "Build the API" },
        { name: "SOLO", role: "Unassigned consoles", color: "#9b8f84", count: 2, cliId: "claude", rolePrompt: "" },
      ],
    });
    expect(presetFromWorkspace({ ...board.getState().ws()!, consoles: {} }, "x", "p2")).toBeNull();
  });
});
