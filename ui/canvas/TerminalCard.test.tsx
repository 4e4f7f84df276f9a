import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { afterEach, describe, expect, it } from "vitest";
import { useStore } from "zustand";
import { ServicesProvider } from "../app/servicesContext";
import { consoleFixture, seedBoard } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { testServices } from "../app/testing/services";
import type { Console, Team } from "../board/types";
import { TeamFrame } from "./TeamFrame";
import { TerminalCard } from "./TerminalCard";

afterEach(cleanup);

const nodeTypes = { terminal: TerminalCard, team: TeamFrame };

function renderCards(consoles: Console[], teams: Team[] = []) {
  const t = testServices();
  seedBoard(t.services.board, {
    consoles: Object.fromEntries(consoles.map((c) => [c.id, c])),
    teams: Object.fromEntries(teams.map((x) => [x.id, x])),
    nodes: [
      ...consoles.map((c, i) => ({ id: c.id, type: "terminal", position: { x: i * 600, y: 0 }, data: {}, width: 520, height: 340 })),
      ...teams.map((x) => ({ id: x.id, type: "team", position: { x: 0, y: -40 }, data: {}, width: 1200, height: 420 })),
    ],
  });
  const Board = () => {
    const nodes = useStore(t.services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={nodes} edges={[]} nodeTypes={nodeTypes} />;
  };
  const view = render(
    <ServicesProvider services={t.services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  const card = (id: string) => view.container.querySelector(`.react-flow__node[data-id="${id}"] .term-card`) as HTMLElement;
  const con = (id: string) => t.services.board.getState().ws()!.consoles[id];
  return { ...t, ...view, card, con };
}

const q = (el: Element, sel: string) => el.querySelector(sel) as HTMLElement;

describe("terminal card", () => {
  it("shows a paused console as paused", () => {
    const { card } = renderCards([consoleFixture("c1", { status: "working", paused: true })]);
    const el = card("c1");
    expect(el.className).toContain("status-paused");
    expect(q(el, ".status-dot").className).toBe("status-dot dot-paused");
    expect(q(el, ".term-pill").className).toBe("term-pill pill-paused");
    expect(q(el, ".term-pill").textContent).toBe("PAUSED");
    expect(q(el, ".term-pill").title).toBe("paused");
    expect(q(el, 'button[title="Resume"]').textContent).toBe("▶");
    expect(el.getAttribute("data-tour")).toBe("terminal");
  });

  it("reads READY for a resting console, with the detail in the tooltip", () => {
    const { card } = renderCards([
      consoleFixture("c1", { cliId: "codex", command: "codex", status: "resting", statusDetail: "output", worktree: "/w/t1" }),
    ]);
    const el = card("c1");
    expect(q(el, ".term-pill").textContent).toBe("READY");
    expect(q(el, ".term-pill").title).toBe("ready · output");
    expect(q(el, ".term-meta").textContent).toBe("Codexworktree");
    expect(q(el, ".term-badge").title).toBe("/w/t1");
    expect(q(el, 'button[title="Pause"]').textContent).toBe("❚❚");
  });

  it("shows the terminal in its body and gives it back on unmount", () => {
    const { card, terminals, unmount } = renderCards([consoleFixture("c1")]);
    const body = q(card("c1"), ".term-body");
    expect(body.className).toBe("term-body nodrag nowheel nopan");
    const wrapper = body.firstElementChild as HTMLElement;
    expect(wrapper.className).toBe("xterm-host");
    expect(terminals.made).toHaveLength(1);
    expect(terminals.made[0]!.parent).toBe(wrapper);
    fireEvent.mouseDown(body);
    expect(terminals.made[0]!.focused).toBe(1);
    fireEvent.mouseDown(q(card("c1"), 'button[title="Restart"]'));
    expect(terminals.made[0]!.focused).toBe(1);
    unmount();
    expect(wrapper.isConnected).toBe(false);
    expect(terminals.made[0]!.disposed).toBe(false);
  });

  it("while the resume decision is pending reads RESUME? and its chip resumes", async () => {
    const t = renderCards([consoleFixture("c1", { status: "resting", sessionId: "s-1" })]);
    t.bridge.answer("pty_list", []).answer("fs_exists", true).answer("pty_spawn", 5);
    await act(async () => {
      await t.services.terminals.ensureStarted(t.con("c1")!, { offerResume: true });
    });
    const el = t.card("c1");
    expect(q(el, ".term-pill").textContent).toBe("RESUME?");
    expect(q(el, ".term-pill").className).toBe("term-pill pill-resume");
    const chip = q(el, ".term-resume-chip");
    expect(chip.title).toBe("Resume the last conversation of this console");
    expect(chip.textContent).toBe("↺Resume last conversation? Click to pick it back up · typing starts fresh");
    await act(async () => {
      fireEvent.click(chip);
      await t.clock.advance(1_000);
    });
    expect(t.bridge.argsOf("pty_spawn")).toHaveLength(1);
    expect((t.bridge.argsOf("pty_spawn")[0] as { opts: { args: string[] } }).opts.args).toEqual(["--resume", "s-1"]);
    expect(t.card("c1").querySelector(".term-resume-chip")).toBeNull();
  });

  it("closes only on a second click within 2.5 s", async () => {
    const t = renderCards([consoleFixture("c1")]);
    const closeBtn = () => q(t.card("c1"), ".term-actions button:last-child");
    fireEvent.click(closeBtn());
    expect(closeBtn().textContent).toBe("close?");
    expect(closeBtn().title).toBe("Click again to close");
    expect(closeBtn().className).toBe("icon-btn danger");
    await act(() => t.clock.advance(3_000));
    expect(closeBtn().textContent).toBe("✕");
    fireEvent.click(closeBtn());
    expect(closeBtn().textContent).toBe("close?");
    await act(async () => {
      fireEvent.click(closeBtn());
      await flushMicrotasks();
    });
    expect(t.bridge.argsOf("pty_kill")).toEqual([{ id: "c1" }]);
    expect(t.con("c1")).toBeUndefined();
  });

  it("pauses and resumes through the session, leaving it as it was when that fails", async () => {
    const t = renderCards([consoleFixture("c1")]);
    await act(async () => {
      fireEvent.click(q(t.card("c1"), 'button[title="Pause"]'));
      await flushMicrotasks();
    });
    expect(t.bridge.argsOf("pty_pause")).toEqual([{ id: "c1" }]);
    expect(t.con("c1")!.paused).toBe(true);
    t.bridge.reject("pty_resume", "no console c1");
    await act(async () => {
      fireEvent.click(q(t.card("c1"), 'button[title="Resume"]'));
      await flushMicrotasks();
    });
    expect(t.con("c1")!.paused).toBe(true);
  });

  it("assigns to a team and back to none, refitting the frames", () => {
    const team: Team = { id: "tm1", name: "CORE", role: "Build", color: "#60a5fa" };
    const t = renderCards([consoleFixture("c1", { teamId: "tm1" }), consoleFixture("c2")], [team]);
    expect(q(t.card("c1"), ".term-team").textContent).toBe("CORE");
    const select = q(t.card("c2"), ".term-team-select") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["no team", "CORE"]);
    fireEvent.change(select, { target: { value: "tm1" } });
    expect(t.con("c2")!.teamId).toBe("tm1");
    fireEvent.change(q(t.card("c1"), ".term-team-select"), { target: { value: "" } });
    fireEvent.change(q(t.card("c2"), ".term-team-select"), { target: { value: "" } });
    expect("teamId" in t.con("c1")!).toBe(false);
    // The last member gone, the frame goes at the refit while the team stays.
    expect(t.services.board.getState().ws()!.nodes.some((n) => n.id === "tm1")).toBe(false);
    expect(t.services.board.getState().ws()!.teams.tm1).toBeDefined();
  });

  it("duplicates beside the card", () => {
    const t = renderCards([consoleFixture("c1", { cliId: "shell", command: "$SHELL", worktree: "/w/t" })]);
    fireEvent.click(q(t.card("c1"), 'button[title="Duplicate (same CLI, folder, team and role)"]'));
    const consoles = Object.values(t.services.board.getState().ws()!.consoles);
    expect(consoles).toHaveLength(2);
    expect(consoles[1]).toMatchObject({ cliId: "shell", cwd: "/p" });
    expect(consoles[1]!.worktree).toBeUndefined();
  });

  it("says so when the console is gone", () => {
    const t = testServices();
    seedBoard(t.services.board, { nodes: [{ id: "zz", type: "terminal", position: { x: 0, y: 0 }, data: {} }] });
    const { container } = render(
      <ServicesProvider services={t.services}>
        <ReactFlowProvider>
          <ReactFlow nodes={t.services.board.getState().ws()!.nodes} edges={[]} nodeTypes={nodeTypes} />
        </ReactFlowProvider>
      </ServicesProvider>,
    );
    expect(container.querySelector(".term-card.term-missing")!.textContent).toBe("console not found");
  });
});

describe("team frame", () => {
  const team: Team = { id: "tm1", name: "CORE", role: "Build the core", color: "#60a5fa" };

  it("shows members and running counts, and renames trimmed in capitals", () => {
    const t = renderCards(
      [consoleFixture("c1", { teamId: "tm1", status: "working" }), consoleFixture("c2", { teamId: "tm1" })],
      [team],
    );
    const frame = t.container.querySelector(".team-frame") as HTMLElement;
    expect(frame.style.getPropertyValue("--team-color")).toBe("#60a5fa");
    expect(q(frame, ".team-count").textContent).toBe("2 · 1 running");
    expect(q(frame, ".team-role").textContent).toBe("Build the core");
    fireEvent.doubleClick(q(frame, ".team-name"));
    const input = q(frame, ".team-name-input") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "  platform crew " } });
    fireEvent.blur(input);
    expect(t.services.board.getState().ws()!.teams.tm1!.name).toBe("PLATFORM CREW");

    fireEvent.doubleClick(q(frame, ".team-name"));
    fireEvent.change(q(frame, ".team-name-input"), { target: { value: "   " } });
    fireEvent.blur(q(frame, ".team-name-input"));
    expect(t.services.board.getState().ws()!.teams.tm1!.name).toBe("PLATFORM CREW");

    fireEvent.doubleClick(q(frame, ".team-name"));
    fireEvent.change(q(frame, ".team-name-input"), { target: { value: "other" } });
    fireEvent.keyDown(q(frame, ".team-name-input"), { key: "Escape" });
    expect(frame.querySelector(".team-name-input")).toBeNull();
    expect(t.services.board.getState().ws()!.teams.tm1!.name).toBe("PLATFORM CREW");
  });

  it("pauses only the members whose sessions could be paused, and dissolves", async () => {
    const t = renderCards([consoleFixture("c1", { teamId: "tm1" }), consoleFixture("c2", { teamId: "tm1" })], [team]);
    t.bridge.handle("pty_pause", (a) => ((a as { id: string }).id === "c2" ? Promise.reject("gone") : null));
    const frame = t.container.querySelector(".team-frame") as HTMLElement;
    fireEvent.click(q(frame, ".team-menu-btn"));
    // The menu lies over the cards, outside the frame.
    expect(frame.querySelector(".team-menu")).toBeNull();
    expect([...document.querySelectorAll(".team-menu .menu-item")].map((b) => b.textContent)).toEqual([
      "Rename",
      "Pause team",
      "Resume team",
      "Dissolve team",
    ]);
    await act(async () => {
      fireEvent.click(q(document.body, ".team-menu .menu-item:nth-child(2)"));
      await flushMicrotasks();
    });
    expect(document.querySelector(".team-menu")).toBeNull();
    expect(t.con("c1")!.paused).toBe(true);
    expect(t.con("c2")!.paused).toBeUndefined();

    // A press elsewhere closes the menu; one inside it does not.
    fireEvent.click(q(frame, ".team-menu-btn"));
    fireEvent.mouseDown(q(document.body, ".team-menu"));
    expect(document.querySelector(".team-menu")).not.toBeNull();
    fireEvent.mouseDown(t.container);
    expect(document.querySelector(".team-menu")).toBeNull();

    fireEvent.click(q(frame, ".team-menu-btn"));
    fireEvent.click(q(document.body, ".team-menu .menu-item.danger"));
    expect(t.services.board.getState().ws()!.teams.tm1).toBeUndefined();
    expect(t.con("c1")!.teamId).toBeUndefined();
  });
});
