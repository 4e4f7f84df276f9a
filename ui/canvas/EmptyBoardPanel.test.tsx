import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { emptyWorkspace } from "../board/document";
import { flushMicrotasks } from "../app/testing/manualClock";
import { loadedServices, mountWith, type TestSetup } from "../app/testing/mount";
import { DELAYED_FIT_MS } from "./actions";
import { EmptyBoardPanel } from "./EmptyBoardPanel";

afterEach(cleanup);

async function mount(welcomeDone = true): Promise<TestSetup & { container: HTMLElement }> {
  const setup = loadedServices();
  setup.bridge.handle("state_load", (args) =>
    (args as { key: string }).key === "onboarding" ? { welcomeDone, tourDone: false, version: 1 } : null,
  );
  const { container } = mountWith(setup, <EmptyBoardPanel />);
  await act(() => flushMicrotasks());
  return { ...setup, container };
}

const panel = (c: HTMLElement) => c.querySelector(".eb-panel");

describe("empty-board panel", () => {
  it("waits for the welcome: nothing before the onboarding state is loaded or while the welcome is not done", async () => {
    const setup = loadedServices();
    let answer!: (v: unknown) => void;
    setup.bridge.handle("state_load", () => new Promise((r) => (answer = r)));
    const { container } = mountWith(setup, <EmptyBoardPanel />);
    expect(panel(container)).toBeNull();
    await act(async () => {
      answer({ welcomeDone: false, tourDone: false, version: 1 });
      await flushMicrotasks();
    });
    expect(panel(container)).toBeNull();
    act(() => setup.services.onboarding.getState().markWelcomeDone());
    expect(panel(container)).not.toBeNull();
  });

  it("shows the three ways to start and the shortcuts with this platform's modifier", async () => {
    const { container } = await mount();
    expect(container.querySelector(".eb-title")?.textContent).toBe("This board is empty");
    const hints = [...container.querySelectorAll(".eb-action__hint")].map((h) => h.textContent);
    expect(hints).toEqual(["wired to an orchestrator", "Ctrl+T", "2 saved"]);
    expect(container.querySelector(".eb-keys")?.textContent).toBe(
      "Ctrl+T new agentCtrl+K command barCtrl++ / Ctrl+− zoomCtrl+1…9 workspaces",
    );
  });

  it("Apply a preset is disabled only when there are no presets", async () => {
    const setup = await mount();
    act(() => setup.services.board.setState({ presets: [] }));
    const button = screen.getByText("Apply a preset").closest("button")!;
    expect(button.disabled).toBe(true);
    expect(button.textContent).toContain("0 saved");
  });

  it("Open an agent starts one console at the view's centre, and the panel goes away", async () => {
    const setup = await mount();
    fireEvent.click(screen.getByText("Open an agent"));
    await act(() => flushMicrotasks());
    const ws = setup.services.board.getState().ws()!;
    expect(Object.values(ws.consoles).map((c) => [c.name, c.cliId])).toEqual([["Pip", "claude"]]);
    expect(panel(setup.container)).toBeNull();
    // Deleting every card brings it back, at home.
    act(() => setup.services.board.setState({ workspaces: [{ ...ws, nodes: [], consoles: {} }] }));
    expect(screen.getByText("This board is empty")).toBeTruthy();
  });

  it("a preset lays out its teams with frames", async () => {
    const setup = await mount();
    fireEvent.click(screen.getByText("Apply a preset"));
    const rows = [...setup.container.querySelectorAll(".eb-preset")].map((r) => r.textContent);
    expect(rows).toEqual([
      "Full-stack squad (8)BACKEND ×2 · FRONTEND ×2 · REVIEWERS ×2 · TESTERS ×28",
      "Builder + ReviewerBUILD ×1 · REVIEW ×12",
    ]);
    fireEvent.click(screen.getByText("Builder + Reviewer"));
    const ws = setup.services.board.getState().ws()!;
    expect(Object.values(ws.teams).map((t) => t.name)).toEqual(["BUILD", "REVIEW"]);
    expect(ws.nodes.filter((n) => n.type === "team")).toHaveLength(2);
    await act(() => setup.clock.advance(DELAYED_FIT_MS));
  });

  it("the back button returns home; so does showing another workspace", async () => {
    const setup = await mount();
    fireEvent.click(screen.getByText("Apply a preset"));
    fireEvent.click(screen.getByTitle("Back"));
    expect(screen.getByText("This board is empty")).toBeTruthy();
    fireEvent.click(screen.getByText("Create a team"));
    expect(screen.getByText("New team, wired to the orchestrator")).toBeTruthy();
    const { board } = setup.services;
    act(() => {
      board.setState({ workspaces: [...board.getState().workspaces, emptyWorkspace("ws000002", "W2", "/p")] });
      board.getState().setActive("ws000002");
    });
    expect(screen.getByText("This board is empty")).toBeTruthy();
  });

  it("Create a team adds the orchestrator and a team wired to it", async () => {
    const setup = await mount();
    fireEvent.click(screen.getByText("Create a team"));
    fireEvent.change(screen.getByPlaceholderText("Team name (e.g. BACKEND)"), { target: { value: "api" } });
    fireEvent.click(screen.getByText("Spawn 4"));
    await act(() => flushMicrotasks());
    const ws = setup.services.board.getState().ws()!;
    const orc = ws.nodes.find((n) => n.type === "orchestrator")!;
    expect(orc).toMatchObject({ position: { x: -20, y: 100 }, width: 340, height: 460 });
    const [team] = Object.values(ws.teams);
    expect(team!.name).toBe("API");
    expect(Object.values(ws.consoles)).toHaveLength(4);
    expect(ws.edges).toMatchObject([{ source: orc.id, target: team!.id }]);
  });

  it("keys pressed inside the panel go no further", async () => {
    await mount();
    let seen = 0;
    const count = () => (seen += 1);
    window.addEventListener("keydown", count);
    fireEvent.keyDown(screen.getByText("Open an agent"), { key: "x" });
    window.removeEventListener("keydown", count);
    expect(seen).toBe(0);
  });
});
