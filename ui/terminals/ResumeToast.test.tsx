import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ServicesProvider } from "../app/servicesContext";
import { consoleFixture, seedBoard } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { testServices } from "../app/testing/services";
import type { SpawnOpts } from "../app/ipc/types";
import { ResumeToast, resumeLine } from "./ResumeToast";

afterEach(cleanup);

async function setup(n: number) {
  const t = testServices();
  const consoles = Array.from({ length: n }, (_, i) =>
    consoleFixture(`c${i}`, { cliId: i % 2 ? "codex" : "claude", command: i % 2 ? "codex" : "claude", sessionId: `s-${i}` }),
  );
  seedBoard(t.services.board, { consoles: Object.fromEntries(consoles.map((c) => [c.id, c])) });
  t.bridge.answer("pty_list", []).answer("fs_exists", true).answer("pty_spawn", 99);
  render(
    <ServicesProvider services={t.services}>
      <ResumeToast />
    </ServicesProvider>,
  );
  const stop = t.services.startConsoleReconciler();
  await act(() => flushMicrotasks());
  const spawned = () => t.bridge.argsOf("pty_spawn").map((a) => (a as { opts: SpawnOpts }).opts);
  /** Lets the starts run past their wait for a card. */
  const settle = () => act(() => t.clock.advance(1_000));
  return { ...t, stop, spawned, settle };
}

describe("resume toast", () => {
  it.each([
    [1, "1 console can pick up its last chat"],
    [2, "2 consoles can pick up their last chat"],
    [3, "3 consoles can pick up their last chat"],
  ])("with %i pending reads %j", (n, line) => {
    expect(resumeLine(n)).toBe(line);
  });

  it("Yes resumes the one pending console with its resume arguments", async () => {
    const t = await setup(1);
    const toast = screen.getByRole("alertdialog");
    expect(toast.className).toBe("resume-toast panel");
    expect(toast.parentElement).toBe(document.body);
    expect(toast.textContent).toContain("Resume all conversations?");
    expect(toast.textContent).toContain("1 console can pick up its last chat");
    fireEvent.click(screen.getByText("Yes"));
    await t.settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(t.spawned().map((s) => s.args)).toEqual([["--resume", "s-0"]]);
    t.stop();
  });

  it("No starts every pending console fresh and forgets their sessions", async () => {
    const t = await setup(3);
    expect(screen.getByRole("alertdialog").textContent).toContain("3 consoles can pick up their last chat");
    fireEvent.click(screen.getByText("No"));
    await t.settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(t.spawned().map((s) => [s.id, s.args])).toEqual([
      ["c0", []],
      ["c1", []],
      ["c2", []],
    ]);
    const consoles = t.services.board.getState().ws()!.consoles;
    expect(Object.values(consoles).map((c) => c.sessionId)).toEqual([undefined, undefined, undefined]);
    t.stop();
  });

  it("deciding one console leaves the toast up for the others", async () => {
    const t = await setup(3);
    await act(async () => {
      void t.services.terminals.resolveResume("c1", true);
      await flushMicrotasks();
    });
    expect(screen.getByRole("alertdialog").textContent).toContain("2 consoles can pick up their last chat");
    t.stop();
  });
});
