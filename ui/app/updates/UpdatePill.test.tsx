import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { UpdateInfo } from "../ipc";
import { ServicesProvider } from "../servicesContext";
import { flushMicrotasks } from "../testing/manualClock";
import { testServices } from "../testing/services";
import { UpdatePill } from "./UpdatePill";

afterEach(cleanup);

const v020: UpdateInfo = { version: "0.2.0", currentVersion: "0.1.10", notes: "Faster canvas" };
const v030: UpdateInfo = { version: "0.3.0", currentVersion: "0.1.10", notes: null };

async function mount(setup: ReturnType<typeof testServices>) {
  const view = render(
    <StrictMode>
      <ServicesProvider services={setup.services}>
        <UpdatePill />
      </ServicesProvider>
    </StrictMode>,
  );
  await act(() => flushMicrotasks());
  return view;
}

function pill(container: HTMLElement) {
  return container.querySelector(".update-pill") as HTMLElement | null;
}

async function focusWindow() {
  await act(async () => {
    fireEvent.focus(window);
    await flushMicrotasks();
  });
}

describe("UpdatePill", () => {
  it("shows an update already pending at start from the status query, without a check", async () => {
    const setup = testServices();
    setup.bridge.answer("update_status", v020);
    const { container } = await mount(setup);
    expect(pill(container)?.textContent).toBe("Corvessa 0.2.0 is readyRestart");
    expect(container.querySelector(".update-pill > .update-dot")).not.toBeNull();
    expect(setup.bridge.callsOf("update_check")).toEqual([]);
  });

  it("stays hidden until update-ready arrives; a later event replaces the version", async () => {
    const setup = testServices();
    setup.bridge.reject("update_status", "boom");
    const { container } = await mount(setup);
    expect(container.innerHTML).toBe("");
    await act(() => setup.bridge.emit("update-ready", v020));
    expect(screen.getByText("Corvessa 0.2.0 is ready")).toBeTruthy();
    await act(() => setup.bridge.emit("update-ready", v030));
    expect(screen.getByText("Corvessa 0.3.0 is ready")).toBeTruthy();
  });

  it("checks on every window focus without force; null keeps the pill, an update replaces it", async () => {
    const setup = testServices();
    let answer: UpdateInfo | null = null;
    setup.bridge.answer("update_status", null).handle("update_check", () => answer);
    const { container } = await mount(setup);
    await focusWindow();
    expect(pill(container)).toBeNull();
    answer = v020;
    await focusWindow();
    expect(screen.getByText("Corvessa 0.2.0 is ready")).toBeTruthy();
    answer = null;
    await focusWindow();
    expect(screen.getByText("Corvessa 0.2.0 is ready")).toBeTruthy();
    setup.bridge.reject("update_check", "offline");
    await focusWindow();
    expect(screen.getByText("Corvessa 0.2.0 is ready")).toBeTruthy();
    expect(setup.bridge.argsOf("update_check")).toEqual([{ force: false }, { force: false }, { force: false }, { force: false }]);
  });

  it("puts the release notes and the install-on-quit sentence in the tooltip", async () => {
    const cases: [string | null, string][] = [
      ["Faster canvas", "Faster canvas\nInstalls automatically when you quit Corvessa."],
      ["  Faster canvas\n", "Faster canvas\n\nInstalls automatically when you quit Corvessa."],
      [null, "Installs automatically when you quit Corvessa."],
      ["  ", "Installs automatically when you quit Corvessa."],
    ];
    for (const [notes, tooltip] of cases) {
      const setup = testServices();
      setup.bridge.answer("update_status", { ...v020, notes });
      const { container, unmount } = await mount(setup);
      expect(pill(container)?.getAttribute("title")).toBe(tooltip);
      unmount();
    }
  });

  it("shows a failed install as Update failed with Retry, and looks the same after a second failure", async () => {
    const setup = testServices();
    let fail!: (error: string) => void;
    setup.bridge
      .answer("update_status", v020)
      .handle("update_install", () => new Promise((_resolve, reject) => (fail = reject)));
    const { container } = await mount(setup);
    for (let attempt = 1; attempt <= 2; attempt++) {
      const button = container.querySelector(".update-btn") as HTMLButtonElement;
      expect(button.textContent).toBe(attempt === 1 ? "Restart" : "Retry");
      fireEvent.click(button);
      expect(button.textContent).toBe("Restarting…");
      expect(button.disabled).toBe(true);
      await act(async () => {
        fail("install failed: disk full");
        await flushMicrotasks();
      });
      expect(pill(container)?.textContent).toBe("Update failedRetry");
      expect(button.disabled).toBe(false);
      expect(container.textContent).not.toContain("disk full");
    }
    expect(setup.bridge.callsOf("update_install")).toHaveLength(2);
  });

  it("stays at Restarting… once the install is under way", async () => {
    const setup = testServices();
    setup.bridge.answer("update_status", v020).answer("update_install", null);
    const { container } = await mount(setup);
    fireEvent.click(container.querySelector(".update-btn")!);
    await act(() => flushMicrotasks());
    expect(pill(container)?.textContent).toBe("Corvessa 0.2.0 is readyRestarting…");
  });

  it("ends its subscription and its focus checks when unmounted", async () => {
    const setup = testServices();
    setup.bridge.answer("update_status", null);
    const { unmount } = await mount(setup);
    expect(setup.bridge.listeners("update-ready")).toHaveLength(1);
    unmount();
    await act(() => flushMicrotasks());
    expect(setup.bridge.listeners("update-ready")).toHaveLength(0);
    fireEvent.focus(window);
    expect(setup.bridge.callsOf("update_check")).toEqual([]);
  });
});
