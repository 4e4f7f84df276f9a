import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { consoleFixture } from "../app/testing/harness";
import { loadedServices, mountWith, viewsLoaded } from "../app/testing/mount";
import type { Loop } from "../board/types";

afterEach(cleanup);

const patternField = () => {
  const el = document.querySelector("input.loops-input--mono") as HTMLInputElement;
  expect(el.placeholder).toBe("error|failed  (case-insensitive regex)");
  return el;
};

async function setup(loops: Loop[] = []) {
  const s = loadedServices({ consoles: { a: consoleFixture("a", { name: "Ada" }), b: consoleFixture("b", { name: "Bob", paused: true }) }, loops });
  const Panel = s.services.registry.tools.find((t) => t.id === "loops")!.panel!;
  const view = mountWith(s, <Panel onClose={() => {}} />);
  await viewsLoaded();
  const loops_ = () => s.services.board.getState().ws()!.loops;
  return { ...s, view, loops: loops_ };
}

it("an empty workspace opens on the gallery; a recipe fills the form and creates the loop", async () => {
  const t = await setup();
  expect(screen.getByText(/^No loops yet\. A loop re-sends/)).toBeTruthy();
  expect(screen.queryByText("Back")).toBeNull();
  fireEvent.click(screen.getByText("Build rescue"));
  expect((patternField() as HTMLInputElement).value).toBe(
    "build failed|error TS\\d+|compilation failed|error\\[E\\d+\\]",
  );
  expect(screen.getByText(/when `npm run build` passes\. Pauses while another workspace tab is active\.$/)).toBeTruthy();
  fireEvent.click(screen.getByText("Create loop"));
  expect(t.loops()).toMatchObject([
    { trigger: { type: "output" }, stop: { goal: { kind: "command", cmd: "npm run build" } }, active: true, runs: 0, createdMs: t.clock.now() },
  ]);
  expect(screen.getByText("watching output")).toBeTruthy();
  expect(screen.getByText("New loop")).toBeTruthy();
});

it("an unclosed group is refused with the engine's message and nothing is stored", async () => {
  const t = await setup();
  fireEvent.click(screen.getByText("Start from scratch"));
  fireEvent.change(screen.getByPlaceholderText("What should be sent to the agent each time the loop fires?"), { target: { value: "fix it" } });
  fireEvent.click(screen.getByText("When output contains"));
  fireEvent.change(patternField(), { target: { value: "(oops" } });
  fireEvent.click(screen.getByText("Create loop"));
  expect(screen.getByText(/^Invalid regex\. .+/)).toBeTruthy();
  expect(t.loops()).toEqual([]);
});

it("list rows show the state, countdown, meta and last run; the switch and the menu act on the loop", async () => {
  const base = { prompt: "Check in.", target: { type: "all" as const }, background: false, active: true, runs: 1, createdMs: 1_700_000_000_000 };
  const t = await setup([
    { ...base, id: "L1", trigger: { type: "schedule", everyMin: 90 }, stop: { maxRuns: 0 }, lastRunMs: 1_700_000_000_000 },
    { ...base, id: "L2", trigger: { type: "idle", idleSec: 120 }, stop: {}, active: false, endedReason: "goal", runs: 2 },
  ]);
  const rows = () => [...t.view.container.querySelectorAll(".loops-row")].map((r) => r.textContent);
  expect(rows()[0]).toContain("in 1:30:00");
  expect(rows()[0]).toContain("Every 1 h 30 min · All consoles · runs until turned off");
  expect(rows()[1]).toContain("2 runs");
  expect(rows()[1]).toContain("goal met");
  await act(() => t.clock.advance(2000));
  expect(rows()[0]).toContain("in 1:29:58");
  fireEvent.click(screen.getByTitle("Turn on"));
  expect(t.loops()[1]).toMatchObject({ active: true, runs: 2 });
  expect(t.loops()[1]!.endedReason).toBeUndefined();
  fireEvent.click(screen.getAllByTitle("More")[0]!);
  fireEvent.click(screen.getByText("Delete"));
  expect(t.loops().map((l) => l.id)).toEqual(["L2"]);
});
