import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { consoleFixture } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { loadedServices, mountWith } from "../app/testing/mount";
import { GlobalShortcuts } from "../canvas/GlobalShortcuts";
import { CommandBar } from "./CommandBar";
import { OrchestratorHudView } from "./HudView";

afterEach(cleanup);

function setup() {
  const s = loadedServices({
    consoles: { a: consoleFixture("a", { name: "scout" }), b: consoleFixture("b", { name: "Ada" }) },
  });
  mountWith(
    s,
    <>
      <GlobalShortcuts />
      <CommandBar />
      <OrchestratorHudView />
    </>,
  );
  return { ...s, input: screen.getByLabelText("Command bar") as HTMLTextAreaElement };
}

it("Ctrl+K focuses the input; it counts the addressed agents", () => {
  const { input } = setup();
  expect(document.activeElement).not.toBe(input);
  fireEvent.keyDown(document.body, { key: "k", ctrlKey: true });
  expect(document.activeElement).toBe(input);
  expect(input.placeholder).toBe("Command 2 agents · @ to direct · hold space to speak");
});

it("completes a mention with Tab, and Enter sends the line to the planner's HUD via the handler", async () => {
  const { input, services, bridge } = setup();
  input.focus();
  fireEvent.change(input, { target: { value: "/status @sc", selectionStart: 11 } });
  input.setSelectionRange(11, 11);
  fireEvent.select(input);
  expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["●@scoutclaude"]);
  fireEvent.keyDown(input, { key: "Tab" });
  expect(services.commandBar.getState().text).toBe("/status @scout ");
  fireEvent.keyDown(input, { key: "Enter" });
  await act(() => flushMicrotasks());
  expect(services.commandBar.getState()).toMatchObject({ text: "", history: ["/status @scout"] });
  expect(screen.getByRole("status").textContent).toContain("0/2 working");
  expect(bridge.callsOf("pty_write")).toEqual([]);
  // Up brings the line back.
  fireEvent.keyDown(input, { key: "ArrowUp" });
  expect(services.commandBar.getState().text).toBe("/status @scout");
});

it("a confirmation offers Cancel and its own button, which runs after hiding", async () => {
  const { services } = setup();
  let ran = false;
  act(() =>
    services.hud.getState().show({
      phase: "confirm",
      title: "Kill scout?",
      confirm: { label: "Kill scout", run: () => void (ran = true) },
      action: { label: "never shown", run: () => {} },
    }),
  );
  expect(screen.queryByText("never shown")).toBeNull();
  fireEvent.click(screen.getByText("Kill scout"));
  await act(() => flushMicrotasks());
  expect(ran).toBe(true);
  expect(screen.queryByRole("status")).toBeNull();
});
