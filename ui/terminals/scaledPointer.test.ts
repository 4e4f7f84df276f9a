import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installScaledPointer, unscaledPoint } from "./scaledPointer";

// A terminal whose screen is 800×400 CSS pixels, drawn at (100, 50) scaled by `zoom`.
function terminal(zoom: number) {
  const root = document.createElement("div");
  root.className = "terminal xterm";
  const screen = document.createElement("div");
  screen.className = "xterm-screen";
  const row = document.createElement("span");
  screen.append(row);
  root.append(screen);
  document.body.append(root);
  Object.defineProperty(screen, "offsetWidth", { value: 800 });
  Object.defineProperty(screen, "offsetHeight", { value: 400 });
  screen.getBoundingClientRect = () => new DOMRect(100, 50, 800 * zoom, 400 * zoom);
  return { root, screen, row };
}

// Where a listener of xterm's (on the document, after ours) sees the event.
function seen(target: Element, type: string, clientX: number, clientY: number, buttons = 1) {
  let got: [number, number] | null = null;
  const read = (ev: Event) => {
    const m = ev as MouseEvent;
    got = [m.clientX, m.clientY];
  };
  document.addEventListener(type, read);
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX, clientY, buttons }));
  document.removeEventListener(type, read);
  return got;
}

describe("pointer places in a zoomed terminal", () => {
  beforeEach(() => installScaledPointer(document));
  afterEach(() => {
    seen(document.body, "mouseup", 0, 0, 0);
    document.body.replaceChildren();
  });

  it("maps a drawn point back into the terminal's own pixels", () => {
    const box = { left: 100, top: 50, scaleX: 0.5, scaleY: 0.5 };
    expect(unscaledPoint(100, 50, box)).toEqual([100, 50]);
    expect(unscaledPoint(300, 150, box)).toEqual([500, 250]);
    expect(unscaledPoint(700, 250, { ...box, scaleX: 2, scaleY: 2 })).toEqual([400, 150]);
  });

  it.each([
    ["zoomed out", 0.5, [300, 150], [500, 250]],
    ["zoomed in", 2, [700, 250], [400, 150]],
    ["at zoom 1", 1, [300, 150], [300, 150]],
  ])("a press in a terminal %s is placed in its own pixels", (_name, zoom, at, expected) => {
    const { row } = terminal(zoom as number);
    const [x, y] = at as number[];
    expect(seen(row, "mousedown", x, y)).toEqual(expected);
  });

  it("a drag that began in a terminal is placed against it until the release, and no longer", () => {
    const { row } = terminal(0.5);
    const outside = document.createElement("div");
    document.body.append(outside);
    seen(row, "mousedown", 200, 100);
    expect(seen(outside, "mousemove", 1000, 300)).toEqual([1900, 550]);
    expect(seen(outside, "mouseup", 1000, 300, 0)).toEqual([1900, 550]);
    expect(seen(outside, "mousemove", 1000, 300, 0)).toEqual([1000, 300]);
  });

  it("a press whose release was lost ends with the first move with no button down", () => {
    const { row } = terminal(0.5);
    const outside = document.createElement("div");
    document.body.append(outside);
    seen(row, "mousedown", 200, 100);
    expect(seen(outside, "mousemove", 1000, 300, 0)).toEqual([1000, 300]);
  });

  it("leaves events elsewhere, and wheel events, where they are", () => {
    const { row } = terminal(0.5);
    const outside = document.createElement("div");
    document.body.append(outside);
    expect(seen(outside, "mousedown", 300, 150)).toEqual([300, 150]);
    seen(outside, "mouseup", 300, 150, 0);
    let wheel: number | null = null;
    const read = (ev: Event) => (wheel = (ev as WheelEvent).clientX);
    document.addEventListener("wheel", read);
    row.dispatchEvent(new WheelEvent("wheel", { bubbles: true, clientX: 300, clientY: 150 }));
    document.removeEventListener("wheel", read);
    expect(wheel).toBe(300);
  });
});
