import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { loadedServices, mountWith, type TestSetup } from "../testing/mount";
import { flushMicrotasks } from "../testing/manualClock";
import { preloadOnboardingViews, TourMount } from "../slots";

// The tour loads its code on first use; here it is in before each test draws it.
beforeAll(() => preloadOnboardingViews());

const fitView = vi.fn();
vi.mock("@xyflow/react", async (importOriginal) => {
  const real = await importOriginal<typeof import("@xyflow/react")>();
  return { ...real, useReactFlow: () => ({ ...real.useReactFlow(), fitView }) };
});

afterEach(() => {
  cleanup();
  fitView.mockClear();
  document.body.innerHTML = "";
});

/** An element carrying a tour anchor, laid out at the given box. */
function anchor(value: string, rect = { left: 100, top: 100, width: 300, height: 200 }, tag = "div"): HTMLElement {
  const el = document.createElement(tag);
  el.setAttribute("data-tour", value);
  const r = new DOMRect(rect.left, rect.top, rect.width, rect.height);
  el.getBoundingClientRect = () => r;
  el.getClientRects = () => [r] as unknown as DOMRectList;
  document.body.appendChild(el);
  return el;
}

async function startTour(): Promise<TestSetup> {
  const setup = loadedServices();
  setup.services.onboarding.setState({ loaded: true, state: { welcomeDone: true, tourDone: false, version: 1 } });
  mountWith(setup, <TourMount />);
  act(() => setup.services.onboarding.getState().startTour());
  await act(() => flushMicrotasks());
  return setup;
}

const title = () => document.querySelector(".tour-title")?.textContent ?? null;
const count = () => document.querySelector(".tour-count")?.textContent ?? null;
const savedRecords = (s: TestSetup) =>
  s.bridge.argsOf("state_save").filter((a) => (a as { key: string }).key === "onboarding").map((a) => (a as { value: unknown }).value);

describe("guided tour", () => {
  it("Escape typed into a terminal ends the tour and never reaches the terminal; Enter there goes to the terminal", async () => {
    const card = anchor("terminal");
    const input = document.createElement("textarea");
    card.appendChild(input);
    const typed = vi.fn((e: KeyboardEvent) => e.key);
    input.addEventListener("keydown", typed);
    anchor("commandbar", { left: 200, top: 700, width: 500, height: 40 });
    anchor("toolrail", { left: 0, top: 200, width: 48, height: 300 });
    const setup = await startTour();
    expect(title()).toBe("A real terminal per agent");
    expect(count()).toBe("1 of 3");

    input.focus();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(typed).toHaveBeenCalledTimes(1);
    expect(title()).toBe("A real terminal per agent");

    fireEvent.keyDown(input, { key: "Escape" });
    expect(typed).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".tour-layer")).toBeNull();
    expect(setup.services.onboarding.getState().tourActive).toBe(false);
    expect(savedRecords(setup)).toEqual([{ welcomeDone: true, tourDone: true, version: 1 }]);
  });

  it("skips steps whose element never appears and counts only those present", async () => {
    // An empty board: no terminal card, no orchestrator, no status counters.
    anchor("commandbar", { left: 200, top: 700, width: 500, height: 40 });
    anchor("toolrail", { left: 0, top: 200, width: 48, height: 300 });
    const setup = await startTour();
    expect(document.querySelector(".tour-layer")).toBeNull();
    await act(() => setup.clock.advance(800));
    expect(title()).toBeNull();
    await act(() => setup.clock.advance(300));
    expect(title()).toBe("The command bar");
    expect(count()).toBe("1 of 2");
    expect(screen.queryByText("Back")).toBeNull();
    expect(document.querySelector(".tour-bubble")?.className).toContain("tour-side-above");

    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(title()).toBe("Studios");
    expect(count()).toBe("2 of 2");
    fireEvent.click(screen.getByText("Back"));
    expect(title()).toBe("The command bar");
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(title()).toBe("The command bar");
    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.click(screen.getByText("Finish"));
    expect(document.querySelector(".tour-layer")).toBeNull();
    expect(savedRecords(setup)).toEqual([{ welcomeDone: true, tourDone: true, version: 1 }]);
  });

  it("of two terminal cards it highlights the one fully in view, and goes away when none of its steps can show", async () => {
    anchor("terminal", { left: -260, top: 100, width: 520, height: 340 });
    const whole = anchor("terminal", { left: 300, top: 100, width: 520, height: 340 });
    const setup = await startTour();
    const spot = document.querySelector<HTMLElement>(".tour-spot")!;
    expect([spot.style.left, spot.style.top, spot.style.width]).toEqual(["292px", "92px", "536px"]);
    whole.remove();
    document.querySelectorAll("[data-tour]").forEach((e) => e.remove());
    // The element went away while its step showed: nothing is drawn, and the next move ends the tour.
    await act(async () => {
      await new Promise((r) => requestAnimationFrame(r));
    });
    expect(document.querySelector(".tour-layer")).toBeNull();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(setup.services.onboarding.getState().tourActive).toBe(false);
  });

  it("a card mostly out of view is brought into it before the highlight settles; one in view is left alone", async () => {
    const node = document.createElement("div");
    node.className = "react-flow__node";
    node.setAttribute("data-id", "card1");
    document.body.appendChild(node);
    node.appendChild(anchor("terminal", { left: -400, top: 100, width: 520, height: 340 }));
    await startTour();
    expect(fitView).toHaveBeenCalledTimes(1);
    expect(fitView).toHaveBeenCalledWith({ nodes: [{ id: "card1" }], duration: 400, padding: 0.35, maxZoom: 1 });
    cleanup();
    document.body.innerHTML = "";
    fitView.mockClear();
    const inView = document.createElement("div");
    inView.className = "react-flow__node";
    inView.setAttribute("data-id", "card2");
    document.body.appendChild(inView);
    inView.appendChild(anchor("terminal", { left: 100, top: 100, width: 520, height: 340 }));
    await startTour();
    expect(fitView).not.toHaveBeenCalled();
  });
});
