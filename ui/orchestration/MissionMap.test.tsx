import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, it } from "vitest";
import { consoleFixture } from "../app/testing/harness";
import { loadedServices, mountWith } from "../app/testing/mount";
import type { Workspace } from "../board/types";
import { preloadMissionMap } from "./module";

// The map loads its code on first use; here it is in before each test opens it.
beforeAll(() => preloadMissionMap());

afterEach(cleanup);

const ORC = "orc-abcdef";

function setup(ws: Partial<Workspace> = {}) {
  const s = loadedServices({
    nodes: [{ id: ORC, type: "orchestrator", position: { x: 0, y: 0 }, data: { id: ORC } }],
    teams: { t: { id: "t", name: "BACKEND", role: "api", color: "#22c55e" } },
    consoles: {
      a: consoleFixture("a", { name: "Ada", teamId: "t", status: "working", lastActivityMs: 1 }),
      b: consoleFixture("b", { name: "Bob", teamId: "t", status: "resting" }),
      c: consoleFixture("c", { name: "Cy", status: "needs_you", statusDetail: "Allow Bash?" }),
    },
    ...ws,
  });
  const { registry } = s.services;
  const Counters = registry.topBarWidgets.find((w) => w.id === "status-counters")!.component;
  const Map = registry.overlays.find((o) => o.id === "mission-map")!.component;
  const view = mountWith(
    s,
    <>
      <Counters />
      <Map />
    </>,
  );
  const consoleOf = (id: string) => s.services.board.getState().ws()!.consoles[id]!;
  const node = (id: string) => view.container.querySelector(`.mm-node[data-id="${id}"]`) as HTMLElement;
  const open = () => act(() => void s.services.ui.getState().openTool("mission-map"));
  const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
  return { ...s, view, consoleOf, node, open, settle };
}

it("the counters open and close the map; the tool opens it; it lists the fleet", () => {
  const t = setup();
  const counters = () => [...t.view.container.querySelectorAll(".fleet-counter")].map((c) => c.textContent);
  expect(counters()).toEqual(["1", "1", "1"]);
  expect(t.view.container.querySelector(".fleet-counter.is-needs")!.className).toContain("is-on");
  expect(screen.queryByText("Mission Map", { selector: ".mm-title" })).toBeNull();

  fireEvent.click(screen.getByTitle("Mission Map"));
  expect(screen.getByText("1 orchestrator · 1 team · 3 consoles · 1 working")).toBeTruthy();
  fireEvent.click(screen.getByTitle("Mission Map"));
  expect(t.view.container.querySelector(".mm-panel")).toBeNull();
  t.open();
  t.open();
  expect(t.view.container.querySelector(".mm-panel")).not.toBeNull();

  const rows = [...t.view.container.querySelectorAll(".mm-node.is-console")].map((n) => n.textContent);
  expect(rows).toEqual(["AAdaWorking", "BBobAt the prompt", "CCyNeeds you"]);
  expect(t.node("t").textContent).toContain("1 working");
  const chips = [...t.view.container.querySelectorAll(".mm-chip")].map((c) => c.textContent);
  expect(chips).toEqual(["All3", "Working1", "Needs you1", "Idle1", "Done0"]);

  // The search keeps a team's consoles when it names the team; a filter dims what it leaves out.
  fireEvent.change(screen.getByPlaceholderText("⌕ Find a console or team"), { target: { value: "backend" } });
  expect(["a", "b", "c"].map((id) => t.node(id).className.includes("is-dim"))).toEqual([false, false, true]);
  fireEvent.click(t.view.container.querySelectorAll(".mm-chip")[1]!);
  expect(["a", "b", "c"].map((id) => t.node(id).className.includes("is-dim"))).toEqual([false, true, true]);

  // Escape typed in the search field does not close the map; elsewhere it does.
  fireEvent.keyDown(screen.getByPlaceholderText("⌕ Find a console or team"), { key: "Escape" });
  expect(t.view.container.querySelector(".mm-panel")).not.toBeNull();
  fireEvent.keyDown(window, { key: "Escape" });
  expect(t.view.container.querySelector(".mm-panel")).toBeNull();
});

it("selecting a team lights its members and, wired, the orchestrator; the inspector acts on it", () => {
  const t = setup({ edges: [{ id: "e", source: ORC, target: "t" }] });
  t.open();
  fireEvent.mouseDown(t.node("t"));
  expect([ORC, "t", "a", "b", "c"].map((id) => t.node(id).className.includes("is-dim"))).toEqual([false, false, false, false, true]);
  const lit = [...t.view.container.querySelectorAll(".mm-link.is-lit")].map((l) => l.getAttribute("data-kind"));
  expect(lit).toEqual(["orc", "team", "team"]);
  expect(screen.getByText("2 consoles · api")).toBeTruthy();
  expect(screen.getByText("2 agents · BACKEND")).toBeTruthy();
  fireEvent.click(screen.getByText("Unwire"));
  expect(t.services.board.getState().ws()!.edges).toEqual([]);
  // Without wires the orchestrator commands everyone, this team included.
  expect(screen.getByText("⚡ Wire")).toBeTruthy();
  expect(screen.getByText("2 agents · BACKEND")).toBeTruthy();

  // Escape clears the selection first.
  fireEvent.keyDown(window, { key: "Escape" });
  expect(screen.getByText("Select a console, a team or the orchestrator to see what it is doing and act on it.")).toBeTruthy();
  expect(t.view.container.querySelector(".mm-panel")).not.toBeNull();
});

it.each([
  ["succeeds", (b: ReturnType<typeof setup>["bridge"]) => b.answer("pty_kill", null), "exited"],
  ["meets an unknown session", (b: ReturnType<typeof setup>["bridge"]) => b.reject("pty_kill", "no console c"), "exited"],
])("a second Kill that %s marks the console exited, killed", async (_, arrange, status) => {
  const t = setup();
  arrange(t.bridge);
  t.open();
  fireEvent.mouseDown(t.node("c"));
  expect(screen.getByText("Allow Bash?")).toBeTruthy();
  fireEvent.click(screen.getByText("⊗ Kill"));
  expect(t.bridge.callsOf("pty_kill")).toEqual([]);
  fireEvent.click(screen.getByText("⊗ Kill?"));
  await t.settle();
  expect(t.bridge.argsOf("pty_kill")).toEqual([{ id: "c" }]);
  expect(t.consoleOf("c")).toMatchObject({ status, statusDetail: "killed" });
  expect((screen.getByText("⊗ Kill") as HTMLButtonElement).disabled).toBe(true);
  expect(screen.queryByRole("alert")).toBeNull();
});

it("a failed kill shows its error and leaves the console as it was", async () => {
  const t = setup();
  t.bridge.reject("pty_kill", "kill failed: permission denied");
  t.open();
  fireEvent.mouseDown(t.node("c"));
  fireEvent.click(screen.getByText("⊗ Kill"));
  fireEvent.click(screen.getByText("⊗ Kill?"));
  await t.settle();
  expect(screen.getByRole("alert").textContent).toBe("Could not kill Cy: kill failed: permission denied");
  expect(t.consoleOf("c")).toMatchObject({ status: "needs_you", statusDetail: "Allow Bash?" });
  expect((screen.getByText("⊗ Kill") as HTMLButtonElement).disabled).toBe(false);
});

it("changing the selection disarms Kill; Pause pauses the session and marks the console", async () => {
  const t = setup();
  t.bridge.answer("pty_pause", null);
  t.open();
  fireEvent.mouseDown(t.node("a"));
  fireEvent.click(screen.getByText("⊗ Kill"));
  fireEvent.mouseDown(t.node("b"));
  fireEvent.mouseDown(t.node("a"));
  expect(screen.getByText("⊗ Kill")).toBeTruthy();
  expect(screen.getByText("Commands everyone (nothing wired)")).toBeTruthy();
  fireEvent.click(screen.getByText("❚❚ Pause"));
  await t.settle();
  expect(t.bridge.argsOf("pty_pause")).toEqual([{ id: "a" }]);
  expect(t.consoleOf("a").paused).toBe(true);
  expect(screen.getByText("▶ Resume")).toBeTruthy();
});

it("an empty board says so", () => {
  const t = setup({ nodes: [], teams: {}, consoles: {} });
  t.open();
  expect(screen.getByText("No consoles on this board yet.")).toBeTruthy();
  expect(screen.getByText("0 teams · 0 consoles · 0 working")).toBeTruthy();
});
