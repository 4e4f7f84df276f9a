import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { cardNode, renderCards } from "../app/testing/cards";
import { consoleFixture } from "../app/testing/harness";
import type { Workspace } from "../board/types";
import { EXAMPLE_MS, OrchestratorNode } from "./OrchestratorNode";

afterEach(cleanup);

const ORC = "orc-abcdef";
const orcNode = cardNode(ORC, "orchestrator", { id: ORC });

function mount(ws: Partial<Workspace> = {}) {
  const t = renderCards([orcNode], { orchestrator: OrchestratorNode }, ws);
  const view = t;
  const sub = () => view.container.querySelector(".orc-node__sub")!.textContent;
  const input = () => view.container.querySelector(".orc-node__input") as HTMLInputElement;
  const send = () => screen.getByTitle("Send") as HTMLButtonElement;
  return { ...t, view, sub, input, send };
}

const team = { id: "t", name: "BACKEND", role: "", color: "#22c55e" };

it("an empty workspace: no agents, the empty state and a disabled input", () => {
  const t = mount();
  expect(t.sub()).toBe("0 agents · 0 groups");
  expect(screen.getByText("No agents wired")).toBeTruthy();
  expect(t.input().disabled).toBe(true);
  expect(t.input().placeholder).toBe("Spawn or connect agents first");
});

it("without wires it lists every console; wiring one team narrows it to that team", async () => {
  const t = mount({
    teams: { t: team },
    consoles: {
      a: consoleFixture("a", { name: "Ada", teamId: "t", status: "working" }),
      b: consoleFixture("b", { name: "Bob", status: "resting", task: { text: "ship it", state: "done", at: 1 } }),
    },
  });
  expect(t.sub()).toBe("2 agents · 1 group · not wired (all)");
  const groups = () => [...t.view.container.querySelectorAll(".orc-group__head")].map((g) => g.textContent);
  expect(groups()).toEqual(["BACKEND1/1", "UNASSIGNED1/1 done"]);
  const rowOf = (name: string) => screen.getByText(name).closest(".orc-row")!;
  expect(rowOf("Ada").querySelector(".orc-badge")!.textContent).toBe("● running");
  expect(rowOf("Bob").querySelector(".orc-badge")!.textContent).toBe("✓ done");
  expect(rowOf("Bob").querySelector(".orc-task")!.textContent).toBe("✓ ship it");
  expect(screen.getByTitle("1 of 1 tasks done")).toBeTruthy();
  expect(t.input().placeholder).toBe("Try “pass this task to codex”");
  await act(() => t.clock.advance(EXAMPLE_MS));
  expect(t.input().placeholder).toBe("Try “@BACKEND add rate limiting to the API”");

  act(() => t.services.board.getState().onConnect({ source: ORC, target: "t", sourceHandle: null, targetHandle: null }));
  expect(t.sub()).toBe("1 agent · 1 group");
  expect(groups()).toEqual(["BACKEND1/1"]);
});

it("Connect starts wiring and shows the wiring view; a row toggles a wire; Escape ends it", () => {
  const t = mount({ consoles: { a: consoleFixture("a", { name: "Ada" }) } });
  fireEvent.click(screen.getByText("⚡ Connect"));
  expect(t.services.wiring.getState().orcId).toBe(ORC);
  expect(screen.getByText("Click teams or consoles on the board, or toggle them here. Tap Done when finished.")).toBeTruthy();
  fireEvent.click(screen.getByText("Ada").closest("button")!);
  expect(t.services.board.getState().ws()!.edges.map((e) => [e.source, e.target])).toEqual([[ORC, "a"]]);
  expect(screen.getByText("Ada").closest("button")!.textContent).toContain("✓");
  fireEvent.keyDown(window, { key: "Escape" });
  expect(t.services.wiring.getState().orcId).toBeNull();
  expect(screen.getByText("⚡ Connect")).toBeTruthy();

  // "+" ends wiring and opens the team composer; pressing it again returns to the list.
  fireEvent.click(screen.getByText("⚡ Connect"));
  fireEvent.click(screen.getByTitle("New team"));
  expect(t.services.wiring.getState().orcId).toBeNull();
  expect(screen.getByText("New team, wired to the orchestrator")).toBeTruthy();
  fireEvent.click(screen.getByTitle("New team"));
  expect(screen.queryByText("New team, wired to the orchestrator")).toBeNull();
});

it.each([
  ["is delivered", () => Promise.resolve()],
  ["fails", () => Promise.reject(new Error("planner down"))],
])("Enter hands the line to the planner, and the card is free again once the plan %s", async (_, outcome) => {
  const t = mount({ consoles: { a: consoleFixture("a"), b: consoleFixture("b") } });
  let finish!: () => void;
  const plan = vi.spyOn(t.services.planner, "planCommand").mockImplementation(
    () => new Promise<void>((resolve, reject) => (finish = () => outcome().then(resolve, reject))),
  );
  fireEvent.change(t.input(), { target: { value: "  split the work  " } });
  fireEvent.keyDown(t.input(), { key: "Enter" });
  expect(plan).toHaveBeenCalledWith("split the work");
  expect(t.input().value).toBe("");
  expect(screen.getByLabelText("Planning")).toBeTruthy();
  // Busy: a second line waits.
  fireEvent.change(t.input(), { target: { value: "again" } });
  fireEvent.keyDown(t.input(), { key: "Enter" });
  expect(plan).toHaveBeenCalledTimes(1);

  await act(async () => {
    finish();
    await new Promise((r) => setTimeout(r, 0));
  });
  expect(screen.queryByLabelText("Planning")).toBeNull();
  expect(t.send().disabled).toBe(false);
  fireEvent.keyDown(t.input(), { key: "Enter" });
  expect(plan).toHaveBeenCalledTimes(2);
});

it("a failed plan that the planner did not report itself is shown in the HUD", async () => {
  const t = mount({ consoles: { a: consoleFixture("a"), b: consoleFixture("b") } });
  vi.spyOn(t.services.planner, "planCommand").mockRejectedValue(new Error("planner down"));
  fireEvent.change(t.input(), { target: { value: "go" } });
  await act(async () => {
    fireEvent.click(t.send());
    await new Promise((r) => setTimeout(r, 0));
  });
  expect(t.services.hud.getState()).toMatchObject({ phase: "error", title: "Orchestrator", lines: [{ text: "planner down", tone: "error" }] });
});

it("the spoken-replies button flips the voice flag", () => {
  const t = mount({ consoles: { a: consoleFixture("a") } });
  fireEvent.click(screen.getByTitle("Spoken replies: off"));
  expect(t.services.voice.getState().voiceReplies).toBe(true);
  expect(screen.getByTitle("Spoken replies: on").textContent).toBe("🔊");
});
