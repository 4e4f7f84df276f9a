import { describe, expect, it } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { emptyWorkspace } from "../board/document";
import type { Console, ConsoleStatus, ConsoleTask } from "../board/types";
import { attachTaskTracker, nextTaskState } from "./taskTracker";

const AT = 1_700_000_000_000;
const task = (state: ConsoleTask["state"]): ConsoleTask => ({ text: "fix the build", state, at: AT });

describe("nextTaskState", () => {
  it.each<[ConsoleTask["state"] | null, ConsoleStatus, number | undefined, ConsoleTask["state"] | undefined]>([
    ["sent", "working", undefined, "working"],
    ["sent", "needs_you", undefined, undefined],
    ["sent", "starting", undefined, undefined],
    ["sent", "exited", AT + 5000, undefined],
    ["sent", "resting", AT + 1000, undefined],
    ["sent", "resting", AT + 1500, undefined],
    ["sent", "resting", AT + 1501, "done"],
    ["sent", "resting", undefined, undefined],
    ["working", "resting", undefined, "done"],
    ["working", "exited", undefined, "done"],
    ["working", "needs_you", undefined, undefined],
    ["working", "working", undefined, undefined],
    ["done", "working", undefined, undefined],
    [null, "working", undefined, undefined],
  ])("task %s, status %s, last activity %s -> %s", (state, status, lastActivityMs, next) => {
    const c: Pick<Console, "status" | "lastActivityMs" | "task"> = { status, lastActivityMs, task: state ? task(state) : undefined };
    expect(nextTaskState(c)).toBe(next);
  });
});

describe("attachTaskTracker", () => {
  function setup(consoles: Console[]) {
    const h = boardHarness();
    seedBoard(h.board, { consoles: Object.fromEntries(consoles.map((c) => [c.id, c])) });
    const state = (id: string) => {
      for (const w of h.board.getState().workspaces) if (w.consoles[id]) return w.consoles[id]!.task?.state;
      return undefined;
    };
    return { ...h, state };
  }

  it("follows an order from sent through working to done as the console's status changes", () => {
    const t = setup([consoleFixture("a", { task: task("sent") })]);
    const detach = attachTaskTracker(t.board);
    expect(t.state("a")).toBe("sent");
    t.board.getState().setStatus("a", "working");
    expect(t.state("a")).toBe("working");
    t.board.getState().setStatus("a", "needs_you");
    expect(t.state("a")).toBe("working");
    t.board.getState().setStatus("a", "resting");
    expect(t.state("a")).toBe("done");
    detach();
  });

  it("a quick answer without a working status ends done only when the activity came well after the order", () => {
    const t = setup([consoleFixture("a", { task: task("sent"), lastActivityMs: AT - 10 }), consoleFixture("b", { task: task("working") })]);
    attachTaskTracker(t.board);
    // Whatever was pending when the tracker starts is caught up at once.
    expect(t.state("b")).toBe("done");
    t.board.getState().updateConsole("a", { lastActivityMs: AT + 1000 });
    expect(t.state("a")).toBe("sent");
    t.board.getState().updateConsole("a", { lastActivityMs: AT + 2000 });
    expect(t.state("a")).toBe("done");
  });

  it("a console that exits keeps a sent task and finishes a working one; pausing changes nothing", () => {
    const t = setup([consoleFixture("a", { task: task("sent"), status: "working" }), consoleFixture("b", { task: task("working"), status: "working" })]);
    t.board.getState().updateConsole("a", { task: task("sent"), status: "starting" });
    attachTaskTracker(t.board);
    t.board.getState().updateConsole("b", { paused: true });
    expect(t.state("b")).toBe("working");
    t.board.getState().setStatus("a", "exited");
    t.board.getState().setStatus("b", "exited");
    expect([t.state("a"), t.state("b")]).toEqual(["sent", "done"]);
  });

  it("advances tasks in workspaces that are not shown, and never writes consoles without a moving task", () => {
    const t = setup([consoleFixture("a"), consoleFixture("d", { task: task("done"), status: "working" })]);
    const other = { ...emptyWorkspace("ws000002", "Other", "/other"), consoles: { z: consoleFixture("z", { task: task("sent") }) } };
    t.board.setState({ workspaces: [...t.board.getState().workspaces, other] });
    attachTaskTracker(t.board);
    const before = t.board.getState().workspaces[0]!.consoles;
    t.board.getState().setStatus("z", "working");
    expect(t.state("z")).toBe("working");
    const after = t.board.getState().workspaces[0]!.consoles;
    expect(after.a).toBe(before.a);
    expect(after.d).toBe(before.d);
  });

  it("nothing advances once detached", () => {
    const t = setup([consoleFixture("a", { task: task("sent") })]);
    attachTaskTracker(t.board)();
    t.board.getState().setStatus("a", "working");
    expect(t.state("a")).toBe("sent");
  });
});
