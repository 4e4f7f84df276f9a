import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { ServicesProvider } from "../app/servicesContext";
import { flushMicrotasks } from "../app/testing/manualClock";
import { testServices } from "../app/testing/services";
import { TeamComposer } from "./TeamComposer";

afterEach(cleanup);

it("shows every CLI until detection answers, then switches missing slots; spawns and cancels", async () => {
  const setup = testServices();
  let answer!: (list: unknown) => void;
  setup.bridge.handle("cli_detect", () => new Promise((r) => (answer = r)));
  const onSpawn = vi.fn(async () => {});
  const onCancel = vi.fn();
  const { container } = render(
    <ServicesProvider services={setup.services}>
      <TeamComposer title="New team" onSpawn={onSpawn} onCancel={onCancel} />
    </ServicesProvider>,
  );
  expect(container.querySelectorAll(".tc-fill-btn")).toHaveLength(13);
  expect(screen.getByText("Spawn 4")).toBeTruthy();
  expect(container.querySelector(".tc-label")!.textContent).toContain("Consoles · 4 Claude");

  await act(async () => {
    answer([
      { id: "claude", name: "claude", command: "claude", installed: false },
      { id: "codex", name: "codex", command: "codex", installed: true },
    ]);
    await flushMicrotasks();
  });
  expect(container.querySelectorAll(".tc-fill-btn")).toHaveLength(2);
  expect(container.querySelector(".tc-label")!.textContent).toContain("4 Codex");

  fireEvent.click(screen.getByText("+"));
  fireEvent.change(screen.getByPlaceholderText("Team name (e.g. BACKEND)"), { target: { value: "ops" } });
  await act(async () => {
    fireEvent.click(screen.getByText("Spawn 5"));
    await flushMicrotasks();
  });
  expect(onSpawn).toHaveBeenCalledWith({
    name: "OPS",
    role: "",
    color: "#f97316",
    rolePrompt: "",
    slots: ["codex", "codex", "codex", "codex", "codex"],
    worktree: false,
  });

  fireEvent.keyDown(screen.getByPlaceholderText("Team name (e.g. BACKEND)"), { key: "Escape" });
  expect(onCancel).toHaveBeenCalledTimes(1);
});
