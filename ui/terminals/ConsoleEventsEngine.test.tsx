import { act, cleanup, render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { ServicesProvider } from "../app/servicesContext";
import { consoleFixture, seedBoard } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { testServices } from "../app/testing/services";
import { ConsoleEventsEngine } from "./ConsoleEventsEngine";

afterEach(cleanup);

it("publishes output and raises the alert while mounted, and stops when unmounted", async () => {
  const t = testServices();
  seedBoard(t.services.board, { consoles: { c1: consoleFixture("c1", { name: "Ada", status: "working" }) } });
  const raise = vi.fn();
  const askPermissionOnce = vi.fn();
  t.services.needsYou = { raise, askPermissionOnce };
  const seen: string[] = [];
  t.services.consoleOutput.onConsoleOutput((id, text) => seen.push(`${id}:${text}`));

  const view = render(
    <ServicesProvider services={t.services}>
      <ConsoleEventsEngine />
    </ServicesProvider>,
  );
  await act(() => flushMicrotasks());
  expect(askPermissionOnce).toHaveBeenCalled();
  await t.bridge.emit("pty-output", { id: "c1", data: "hi" });
  expect(seen).toEqual(["c1:hi"]);
  expect(t.services.consoleOutput.lastOutputAt("c1")).toBe(t.clock.now());
  act(() => t.services.board.getState().setStatus("c1", "needs_you", "Allow Bash?"));
  expect(raise).toHaveBeenCalledWith("Ada", "Allow Bash?");

  view.unmount();
  await act(() => flushMicrotasks());
  expect(t.bridge.listeners("pty-output")).toEqual([]);
  t.services.board.getState().setStatus("c1", "resting", undefined);
  t.services.board.getState().setStatus("c1", "needs_you", undefined);
  expect(raise).toHaveBeenCalledTimes(1);
});
