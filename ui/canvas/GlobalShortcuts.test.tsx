import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { emptyWorkspace } from "../board/document";
import { flushMicrotasks } from "../app/testing/manualClock";
import { loadedServices, mountWith, type TestSetup } from "../app/testing/mount";
import { GlobalShortcuts } from "./GlobalShortcuts";

afterEach(cleanup);

function withWorkspaces(n: number): TestSetup {
  const setup = loadedServices();
  const { board } = setup.services;
  const more = Array.from({ length: n - 1 }, (_, i) => emptyWorkspace(`ws00000${i + 2}`, `W${i + 2}`, "/p"));
  board.setState({ workspaces: [...board.getState().workspaces, ...more] });
  mountWith(setup, <GlobalShortcuts />);
  return setup;
}

/** Presses a key on the element; answers whether the press was let through (not prevented). */
const press = (init: KeyboardEventInit, target: Element = document.body) => fireEvent.keyDown(target, init);

describe("global shortcuts (Control off macOS)", () => {
  it("Ctrl+Shift+T opens the new-console dialog even while a text field has the focus", () => {
    const setup = withWorkspaces(1);
    const field = document.createElement("textarea");
    document.body.appendChild(field);
    field.focus();
    let reachedField = false;
    field.addEventListener("keydown", (e) => (reachedField = e.defaultPrevented));
    expect(press({ key: "T", ctrlKey: true, shiftKey: true }, field)).toBe(false);
    expect(setup.services.ui.getState().newConsoleOpen).toBe(true);
    // The field saw the key only as already handled.
    expect(reachedField).toBe(true);
    field.remove();
  });

  it("Ctrl+Alt+T does nothing and lets the key through", async () => {
    const setup = withWorkspaces(1);
    expect(press({ key: "t", ctrlKey: true, altKey: true })).toBe(true);
    await act(() => flushMicrotasks());
    expect(setup.services.ui.getState().newConsoleOpen).toBe(false);
    expect(setup.services.board.getState().ws()!.consoles).toEqual({});
  });

  it("Ctrl+T opens one agent of the default CLI with the next free name; a held key opens only one", async () => {
    const setup = withWorkspaces(1);
    setup.services.ui.getState().setDefaultCli("codex");
    expect(press({ key: "t", ctrlKey: true })).toBe(false);
    expect(press({ key: "t", ctrlKey: true, repeat: true })).toBe(false);
    await act(() => flushMicrotasks());
    const consoles = Object.values(setup.services.board.getState().ws()!.consoles);
    expect(consoles.map((c) => [c.name, c.cliId, c.cwd])).toEqual([["Pip", "codex", "/home/ada/project"]]);
  });

  it("Ctrl+2 shows the second workspace; Ctrl+7 with five workspaces does nothing and is not prevented", () => {
    const setup = withWorkspaces(5);
    expect(press({ key: "7", ctrlKey: true })).toBe(true);
    expect(setup.services.board.getState().activeId).toBe("ws000001");
    expect(press({ key: "2", ctrlKey: true })).toBe(false);
    expect(setup.services.board.getState().activeId).toBe("ws000002");
  });

  it("Ctrl+K asks the command bar to take the focus", () => {
    const setup = withWorkspaces(1);
    expect(press({ key: "k", ctrlKey: true })).toBe(false);
    expect(setup.services.commandBar.getState().focusSignal).toBe(1);
  });

  it("zoom and fit keys are kept from the web view; keys without the modifier are not touched", () => {
    withWorkspaces(1);
    for (const init of [{ key: "=" }, { key: "+" }, { key: "-" }, { key: "0" }, { key: "Insert", code: "Numpad0" }]) {
      expect(press({ ...init, ctrlKey: true })).toBe(false);
    }
    expect(press({ key: "=", metaKey: true })).toBe(true);
    expect(press({ key: "t" })).toBe(true);
  });

  it("Control with the wheel never zooms the page", () => {
    withWorkspaces(1);
    const zoom = new WheelEvent("wheel", { ctrlKey: true, deltaY: -10, cancelable: true, bubbles: true });
    const scroll = new WheelEvent("wheel", { deltaY: 10, cancelable: true, bubbles: true });
    document.body.dispatchEvent(zoom);
    document.body.dispatchEvent(scroll);
    expect(zoom.defaultPrevented).toBe(true);
    expect(scroll.defaultPrevented).toBe(false);
  });
});
