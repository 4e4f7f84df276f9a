import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { emptyWorkspace } from "../board/document";
import type { Workspace } from "../board/types";
import { consoleFixture } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { loadedServices, mountWith, type TestSetup } from "../app/testing/mount";
import { liveCount, TopBar } from "./TopBar";

afterEach(cleanup);

function twoWorkspaces(second: Partial<Workspace> = {}): TestSetup {
  const setup = loadedServices({ name: "Alpha" });
  const { board } = setup.services;
  const ws2 = { ...emptyWorkspace("ws000002", "Beta", "/srv/beta"), ...second };
  board.setState({ workspaces: [...board.getState().workspaces, ws2] });
  return setup;
}

const tabs = () => screen.getAllByRole("tab");
const closeButton = (tab: HTMLElement) => tab.querySelector(".ws-tab-close") as HTMLButtonElement | null;

describe("workspace tabs", () => {
  it("a single workspace has no close button", () => {
    mountWith(loadedServices(), <TopBar />);
    expect(tabs()).toHaveLength(1);
    expect(closeButton(tabs()[0]!)).toBeNull();
  });

  it("a workspace without consoles closes at once", () => {
    const setup = twoWorkspaces();
    mountWith(setup, <TopBar />);
    fireEvent.click(closeButton(tabs()[1]!)!);
    expect(setup.services.board.getState().workspaces.map((w) => w.name)).toEqual(["Alpha"]);
  });

  it("with consoles the first click arms for 2.5 s and the second closes and kills them", async () => {
    const setup = twoWorkspaces({ consoles: { c1: consoleFixture("c1"), c2: consoleFixture("c2") } });
    const { board } = setup.services;
    mountWith(setup, <TopBar />);
    const close = () => closeButton(tabs()[1]!)!;
    expect(close().title).toBe("Close workspace");
    fireEvent.click(close());
    expect(close().textContent).toBe("kill?");
    expect(close().className).toContain("confirming");
    expect(close().title).toBe("Click again to close and kill 2 console(s)");
    expect(board.getState().workspaces).toHaveLength(2);

    await act(() => setup.clock.advance(2500));
    expect(close().textContent).toBe("×");
    fireEvent.click(close());
    await act(() => setup.clock.advance(2400));
    fireEvent.click(close());
    expect(board.getState().workspaces.map((w) => w.name)).toEqual(["Alpha"]);
    expect(setup.bridge.argsOf("pty_kill")).toEqual([{ id: "c1" }, { id: "c2" }]);
  });

  it("clicking the close button does not switch to the tab", () => {
    const setup = twoWorkspaces({ consoles: { c1: consoleFixture("c1") } });
    mountWith(setup, <TopBar />);
    fireEvent.click(closeButton(tabs()[1]!)!);
    expect(setup.services.board.getState().activeId).toBe("ws000001");
    fireEvent.click(tabs()[1]!);
    expect(setup.services.board.getState().activeId).toBe("ws000002");
    expect(tabs()[1]!.className).toContain("active");
    expect(tabs()[1]!.title).toBe("Beta · Ctrl+2");
    expect(within(tabs()[1]!).getByText("1").className).toBe("ws-tab-count");
  });

  it("renames on double click: Enter keeps a trimmed name, Escape and blank names keep the old one", () => {
    const setup = loadedServices({ name: "Alpha" });
    mountWith(setup, <TopBar />);
    const rename = (value: string, key: string) => {
      fireEvent.doubleClick(tabs()[0]!);
      const input = tabs()[0]!.querySelector("input.ws-tab-input") as HTMLInputElement;
      expect(document.activeElement).toBe(input);
      fireEvent.change(input, { target: { value } });
      fireEvent.keyDown(input, { key });
      fireEvent.blur(input);
      return setup.services.board.getState().ws()!.name;
    };
    expect(rename("  Backend  ", "Enter")).toBe("Backend");
    expect(rename("Nope", "Escape")).toBe("Backend");
    expect(rename("   ", "Enter")).toBe("Backend");
    expect(tabs()[0]!.querySelector("input")).toBeNull();
  });

  it("+ adds a workspace in the shown workspace's folder and shows it", () => {
    const setup = loadedServices();
    mountWith(setup, <TopBar />);
    fireEvent.click(screen.getByTitle("New workspace"));
    const { workspaces, activeId } = setup.services.board.getState();
    expect(workspaces.map((w) => [w.name, w.cwd])).toEqual([
      ["Workspace 1", "/home/ada/project"],
      ["Workspace 2", "/home/ada/project"],
    ]);
    expect(activeId).toBe(workspaces[1]!.id);
  });
});

describe("live count", () => {
  it("counts every workspace's consoles that have not exited; paused ones count", () => {
    const setup = twoWorkspaces({
      consoles: {
        b1: consoleFixture("b1", { status: "working" }),
        b2: consoleFixture("b2", { status: "exited" }),
        b3: consoleFixture("b3", { status: "resting", paused: true }),
      },
    });
    setup.services.board.getState().addConsole({ name: "Pip" });
    expect(liveCount(setup.services.board.getState())).toBe(3);
    const { container } = mountWith(setup, <TopBar />);
    const pill = container.querySelector(".live-pill")!;
    expect(pill.textContent).toBe("3 live");
    expect(pill.className).toBe("live-pill on");
    act(() => setup.services.board.setState({ workspaces: [emptyWorkspace("w", "W", "/")], activeId: "w" }));
    expect(pill.textContent).toBe("0 live");
    expect(pill.className).toBe("live-pill");
  });
});

describe("project button", () => {
  it("shows the folder name; a picked folder becomes the shown workspace's folder only; a failure changes nothing", async () => {
    const setup = twoWorkspaces();
    const answers: (() => unknown)[] = [() => "/home/ada/other/", () => Promise.reject("cancelled"), () => null];
    setup.bridge.handle("fs_pick_folder", () => answers.shift()!());
    const { container } = mountWith(setup, <TopBar />);
    const button = container.querySelector(".project-btn") as HTMLButtonElement;
    expect(button.textContent).toBe("▸project");
    expect(button.title).toBe("/home/ada/project");
    for (let i = 0; i < 3; i++) {
      fireEvent.click(button);
      await act(() => flushMicrotasks());
    }
    const { workspaces } = setup.services.board.getState();
    expect(workspaces.map((w) => w.cwd)).toEqual(["/home/ada/other/", "/srv/beta"]);
    expect(button.textContent).toBe("▸other");
  });
});

describe("window drag region", () => {
  it("a press on the bar or its left part moves the window, a double press maximises; nothing inside does either", () => {
    const setup = twoWorkspaces();
    const { container } = mountWith(setup, <TopBar />);
    const bar = container.querySelector("header.topbar")!;
    const left = container.querySelector(".topbar-left")!;
    const commands = () => setup.bridge.calls.map((c) => c.cmd).filter((c) => c.startsWith("plugin:window|"));

    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(left, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    expect(commands()).toEqual([
      "plugin:window|start_dragging",
      "plugin:window|start_dragging",
      "plugin:window|internal_toggle_maximize",
    ]);

    const inside = [
      tabs()[0]!,
      tabs()[0]!.querySelector(".ws-tab-name")!,
      closeButton(tabs()[1]!)!,
      container.querySelector(".project-btn")!,
      container.querySelector(".logo span:last-child")!,
      container.querySelector(".live-pill")!,
      screen.getByText("Tools ⌄"),
    ];
    for (const el of inside) {
      fireEvent.mouseDown(el, { button: 0, detail: 1 });
      fireEvent.mouseDown(el, { button: 0, detail: 2 });
    }
    fireEvent.mouseDown(bar, { button: 2, detail: 1 });
    expect(commands()).toHaveLength(3);
  });
});

describe("tools menu", () => {
  it("lists every tool in registry order, then Settings; picks close the menu and a press outside does too", async () => {
    const setup = loadedServices();
    mountWith(setup, <TopBar />);
    const { ui } = setup.services;
    fireEvent.click(screen.getByText("Tools ⌄"));
    const items = screen.getAllByRole("menuitem").map((i) => i.textContent);
    expect(items).toHaveLength(21);
    expect(items.slice(0, 5)).toEqual(["Orchestrator", "Mission Map", "Loops", "Handoff", "Memory"]);
    expect(items[20]).toBe("⚙Settings");
    fireEvent.click(screen.getByText("Tools ⌄"));
    expect(screen.queryByRole("menu")).toBeNull();

    // A panel tool picked twice from the menu stays open.
    for (let i = 0; i < 2; i++) {
      fireEvent.click(screen.getByText("Tools ⌄"));
      fireEvent.click(screen.getByRole("menuitem", { name: "Loops" }));
      expect(screen.queryByRole("menu")).toBeNull();
      expect(ui.getState().drawer).toBe("loops");
    }
    fireEvent.click(screen.getByText("Tools ⌄"));
    fireEvent.click(screen.getByRole("menuitem", { name: "⚙ Settings" }));
    expect(ui.getState().drawer).toBe("settings");

    fireEvent.click(screen.getByText("Tools ⌄"));
    expect(screen.getByText("Tools ⌄").className).toBe("pill-btn active");
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
