import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { consoleFixture } from "../app/testing/harness";
import { loadedServices, mountWith, viewsLoaded } from "../app/testing/mount";

afterEach(cleanup);

async function setup(engine: "groq" | "claude" = "groq") {
  const s = loadedServices({
    consoles: {
      a: consoleFixture("a", { name: "Ada", teamId: "t1", status: "working" }),
      b: consoleFixture("b", { name: "Bob", status: "needs_you" }),
      c: consoleFixture("c", { name: "Cyd", paused: true }),
    },
    teams: { t1: { id: "t1", name: "Backend", role: "", color: "#f00" } },
  });
  s.bridge.answer("llm_get_settings", { engine, groqModel: "m", hasGroqKey: false });
  const Panel = s.services.registry.tools.find((t) => t.id === "handoff")!.panel!;
  const view = mountWith(s, <Panel onClose={() => {}} />);
  await viewsLoaded();
  const source = (name: string) => screen.getByText(name, { selector: ".hof-source .hof-mono" }).closest("label")!.querySelector("input")!;
  const [target] = view.container.querySelectorAll("select");
  const targetNames = () => [...target!.options].map((o) => o.textContent);
  const startButton = () => view.container.querySelector<HTMLButtonElement>(".hof-start")!;
  return { ...s, view, source, target: target!, targetNames, startButton };
}

it.each([
  ["groq", "Groq"],
  ["claude", "Claude CLI"],
] as const)("the help text names the engine that answers (%s)", async (engine, name) => {
  await setup(engine);
  await act(async () => {});
  expect(screen.getByText(/^Summarize a session/).textContent).toBe(
    `Summarize a session with the AI planner (${name}) and brief another agent. Select several sources to forward them all to one target.`,
  );
});

it("lists every console with its team and badge; the target never offers a selected source", async () => {
  const t = await setup();
  await act(async () => {});
  const rows = [...t.view.container.querySelectorAll(".hof-source")].map((r) => r.textContent);
  expect(rows).toEqual(["AdaBackend● running", "Bobneeds you", "Cydpaused"]);
  expect(t.targetNames()).toEqual(["Choose…", "Ada", "Bob", "Cyd", "+ New console…"]);
  expect(screen.getByText("Source")).toBeTruthy();
  expect(t.startButton().disabled).toBe(true);

  fireEvent.change(t.target, { target: { value: "b" } });
  fireEvent.click(t.source("Ada"));
  expect(t.targetNames()).toEqual(["Choose…", "Bob", "Cyd", "+ New console…"]);
  expect(t.startButton().textContent).toBe("Hand off now");
  expect(t.startButton().disabled).toBe(false);
  // The chosen target picked as a source as well: nothing to start.
  fireEvent.click(t.source("Bob"));
  expect(screen.getByText("Sources (2) — forward")).toBeTruthy();
  expect(t.startButton().disabled).toBe(true);
  expect(t.startButton().textContent).toBe("Forward now");
  expect(screen.getByText("Wait for all sources to finish (resting), up to 4h")).toBeTruthy();
  // A chosen source that is closed is no longer chosen.
  await act(() => t.services.board.getState().removeConsole("b"));
  expect(screen.getByText("Source")).toBeTruthy();
  expect(t.startButton().textContent).toBe("Hand off now");
});

it("queues a waiting handoff to a new console, clears the note and sources and lists the item", async () => {
  const t = await setup();
  await act(async () => {});
  fireEvent.click(t.source("Ada"));
  fireEvent.change(t.target, { target: { value: "__new__" } });
  const cli = t.view.container.querySelectorAll("select")[1]!;
  expect([...cli.options].map((o) => o.value)).toEqual(["claude", "codex", "gemini", "opencode", "aider", "amp", "goose", "cursor", "copilot", "qwen", "crush", "droid"]);
  fireEvent.change(cli, { target: { value: "codex" } });
  const note = screen.getByPlaceholderText("e.g. focus on the failing auth tests first") as HTMLTextAreaElement;
  fireEvent.change(note, { target: { value: "auth first" } });
  fireEvent.click(screen.getByText("Wait for source to finish (resting), up to 4h"));
  expect(t.startButton().textContent).toBe("Queue handoff");
  fireEvent.click(t.startButton());

  expect(note.value).toBe("");
  expect(t.source("Ada").checked).toBe(false);
  expect(t.target.value).toBe("__new__");
  expect(screen.getByText("Pending & recent")).toBeTruthy();
  const item = () => screen.getByTestId("handoff-item").textContent;
  expect(item()).toBe("Ada→new codexwaitingcanceluntil resting · now");
  await act(() => t.clock.advance(61_000));
  expect(item()).toBe("Ada→new codexwaitingcanceluntil resting · 1m");
  fireEvent.click(screen.getByText("cancel"));
  expect(item()).toContain("cancelled");
  fireEvent.click(screen.getByText("clear finished"));
  expect(screen.queryByText("Pending & recent")).toBeNull();
});

it("an immediate handoff to a console shows its progress and result; a gone console shows as ?", async () => {
  const t = await setup();
  await act(async () => {});
  fireEvent.click(t.source("Cyd"));
  fireEvent.change(t.target, { target: { value: "a" } });
  fireEvent.click(t.startButton());
  await act(() => t.clock.advance(500));
  expect(screen.getByTestId("handoff-item").textContent).toBe("Cyd→AdadoneDelivered to Ada · now");
  await act(() => t.services.board.getState().removeConsole("c"));
  expect(screen.getByTestId("handoff-item").textContent).toBe("?→AdadoneDelivered to Ada · now");
});
