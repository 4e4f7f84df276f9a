import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { consoleFixture } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { loadedServices, mountWith, type TestSetup } from "../app/testing/mount";
import type { Console } from "../board/types";
import { NewConsoleDialog } from "./NewConsoleDialog";

afterEach(cleanup);

function open(consoles: Record<string, Console> = {}) {
  const setup = loadedServices({
    consoles,
    teams: { tm000001: { id: "tm000001", name: "REVIEW", role: "", color: "#fdba74" } },
  });
  setup.services.ui.getState().setNewConsoleOpen(true);
  const view = mountWith(setup, <NewConsoleDialog />);
  return { setup, view };
}

const nameInput = () => screen.getByLabelText(/^Name/) as HTMLInputElement;
const countInput = () => screen.getByLabelText("Count") as HTMLInputElement;
const launchButton = () => document.querySelector(".modal-foot .pill-btn.primary") as HTMLButtonElement;
const consoleNames = (setup: TestSetup) => Object.values(setup.services.board.getState().ws()!.consoles).map((c) => c.name);

async function launch() {
  fireEvent.click(launchButton());
  await act(() => flushMicrotasks());
}

describe("new-console dialog", () => {
  it("opens with the first free name focused, the default CLI, the workspace folder and a count of 1", () => {
    const { setup } = open({ p: consoleFixture("p", { name: "Pip" }) });
    expect(nameInput().value).toBe("Otto");
    expect(document.activeElement).toBe(nameInput());
    expect(countInput().value).toBe("1");
    expect((screen.getByLabelText("Working directory") as HTMLInputElement).value).toBe("/home/ada/project");
    expect(screen.getByRole("button", { name: /Claude Code/ }).className).toContain("active");
    expect(launchButton().textContent).toBe("Launch console");
    expect(setup.bridge.callsOf("cli_detect")).toHaveLength(1);
  });

  it("shows · on every chip until detection answers, then ✓ or ✗; the shell, which detection does not list, keeps ·", async () => {
    const setup = loadedServices();
    let answer!: (list: unknown) => void;
    setup.bridge.handle("cli_detect", () => new Promise((r) => (answer = r)));
    setup.services.ui.getState().setNewConsoleOpen(true);
    const { container } = mountWith(setup, <NewConsoleDialog />);
    const marks = () => [...container.querySelectorAll(".cli-chip .cli-mark")].map((m) => m.textContent);
    expect(new Set(marks())).toEqual(new Set(["·"]));
    await act(async () => {
      answer([
        { id: "claude", name: "Claude Code", command: "claude", installed: true },
        { id: "codex", name: "Codex", command: "codex", installed: false },
      ]);
      await flushMicrotasks();
    });
    expect(marks().slice(0, 3)).toEqual(["✓", "✗", "·"]);
    expect(marks().at(-1)).toBe("·");
    const codex = screen.getByRole("button", { name: /Codex/ });
    expect(codex.className).toContain("missing");
    expect(codex.title).toBe("codex not found in PATH");
    // A missing CLI can still be chosen.
    fireEvent.click(codex);
    expect(codex.className).toContain("active");
  });

  it("takes what is typed into the count and clamps it into 1..12 when the field loses the focus", () => {
    open();
    // Clearing the field and typing 3 gives 3, not 13.
    fireEvent.change(countInput(), { target: { value: "" } });
    expect(countInput().value).toBe("");
    expect(screen.getByText("Name")).toBeTruthy();
    fireEvent.change(countInput(), { target: { value: "3" } });
    expect(countInput().value).toBe("3");
    expect(launchButton().textContent).toBe("Launch 3 consoles");

    fireEvent.change(countInput(), { target: { value: "40" } });
    expect(launchButton().textContent).toBe("Launch 12 consoles");
    expect(screen.getByText("Name prefix")).toBeTruthy();
    fireEvent.blur(countInput());
    expect(countInput().value).toBe("12");

    fireEvent.change(countInput(), { target: { value: "" } });
    fireEvent.blur(countInput());
    expect(countInput().value).toBe("1");
    expect(screen.getByText("Name")).toBeTruthy();
  });

  it("launches the clamped count when the field still holds more than 12", async () => {
    const { setup } = open();
    fireEvent.change(countInput(), { target: { value: "40" } });
    await launch();
    expect(consoleNames(setup)).toHaveLength(12);
  });

  it("count 3 with the prefix Reviewer names Reviewer 1 to 3, even where those names exist, and closes", async () => {
    const { setup } = open({ r: consoleFixture("r", { name: "Reviewer 1" }) });
    fireEvent.change(nameInput(), { target: { value: " Reviewer " } });
    fireEvent.change(countInput(), { target: { value: "3" } });
    await launch();
    expect(consoleNames(setup)).toEqual(["Reviewer 1", "Reviewer 1", "Reviewer 2", "Reviewer 3"]);
    expect(setup.services.ui.getState().newConsoleOpen).toBe(false);
  });

  it("count 3 with the untouched offered name takes three free names", async () => {
    const { setup } = open({ p: consoleFixture("p", { name: "Pip" }) });
    fireEvent.change(countInput(), { target: { value: "3" } });
    await launch();
    expect(consoleNames(setup)).toEqual(["Pip", "Otto", "Dax", "Maya"]);
  });

  it("launches with the chosen CLI, folder, team, first message and a worktree per console", async () => {
    const { setup } = open();
    setup.bridge.handle("git_worktree_add", (args) => `/wt/${(args as { name: string }).name}`);
    fireEvent.click(screen.getByRole("button", { name: /Gemini CLI/ }));
    fireEvent.change(nameInput(), { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("Working directory"), { target: { value: "/srv/app" } });
    fireEvent.change(screen.getByLabelText("Team"), { target: { value: "tm000001" } });
    fireEvent.change(screen.getByLabelText(/Role \/ first task/), { target: { value: "  Review the diff.  " } });
    fireEvent.click(screen.getByLabelText("Run in its own git worktree"));
    await launch();
    const [c] = Object.values(setup.services.board.getState().ws()!.consoles);
    expect(c).toMatchObject({
      name: "Pip",
      cliId: "gemini",
      cwd: "/wt/pip",
      worktree: "/wt/pip",
      teamId: "tm000001",
      rolePrompt: "Review the diff.",
    });
    expect(setup.bridge.argsOf("git_worktree_add")).toEqual([{ cwd: "/srv/app", name: "pip" }]);
    // The team's frame is drawn around the new member; the choice is not made the default CLI.
    expect(setup.services.board.getState().ws()!.nodes[0]).toMatchObject({ id: "tm000001", type: "team" });
    expect(setup.services.ui.getState().defaultCli).toBe("claude");
  });

  it("Browse puts a picked folder into the field; a cancelled pick keeps it", async () => {
    const { setup } = open();
    const answers: (() => unknown)[] = [() => "/picked", () => Promise.reject("cancelled")];
    setup.bridge.handle("fs_pick_folder", () => answers.shift()!());
    const field = screen.getByLabelText("Working directory") as HTMLInputElement;
    for (let i = 0; i < 2; i++) {
      fireEvent.click(screen.getByText("Browse"));
      await act(() => flushMicrotasks());
      expect(field.value).toBe("/picked");
    }
  });

  it("a failed launch keeps the dialog open with every input, says why, and can be tried again", async () => {
    const { setup } = open();
    const spawn = vi.spyOn(setup.services.placement, "spawnConsoles").mockRejectedValueOnce(new Error("disk full"));
    fireEvent.change(nameInput(), { target: { value: "Scout" } });
    fireEvent.change(countInput(), { target: { value: "2" } });
    fireEvent.change(screen.getByLabelText(/Role \/ first task/), { target: { value: "Map the repo." } });
    await launch();
    expect(setup.services.ui.getState().newConsoleOpen).toBe(true);
    expect(nameInput().value).toBe("Scout");
    expect(countInput().value).toBe("2");
    expect((screen.getByLabelText(/Role \/ first task/) as HTMLTextAreaElement).value).toBe("Map the repo.");
    expect(screen.getByRole("alert").textContent).toBe("Launch failed: disk full");
    expect(launchButton().disabled).toBe(false);
    expect(launchButton().textContent).toBe("Launch 2 consoles");

    await launch();
    expect(spawn).toHaveBeenCalledTimes(2);
    expect(consoleNames(setup)).toEqual(["Scout 1", "Scout 2"]);
    expect(setup.services.ui.getState().newConsoleOpen).toBe(false);
  });

  it("closes on Escape anywhere, also from inside a field, on a press on the backdrop, and on Cancel", () => {
    const { setup } = open();
    const { ui } = setup.services;
    fireEvent.mouseDown(document.querySelector(".modal")!);
    expect(ui.getState().newConsoleOpen).toBe(true);
    fireEvent.keyDown(nameInput(), { key: "Escape" });
    expect(ui.getState().newConsoleOpen).toBe(false);

    act(() => ui.getState().setNewConsoleOpen(true));
    fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    expect(ui.getState().newConsoleOpen).toBe(false);

    act(() => ui.getState().setNewConsoleOpen(true));
    fireEvent.click(screen.getByText("Cancel"));
    expect(ui.getState().newConsoleOpen).toBe(false);
  });

  it("starts afresh with each opening", () => {
    const { setup } = open();
    fireEvent.change(nameInput(), { target: { value: "Scout" } });
    act(() => setup.services.ui.getState().setNewConsoleOpen(false));
    act(() => setup.services.ui.getState().setNewConsoleOpen(true));
    expect(nameInput().value).toBe("Pip");
  });
});
