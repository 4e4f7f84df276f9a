import { act, cleanup, fireEvent } from "@testing-library/react";
import { useReactFlow, type ReactFlowInstance } from "@xyflow/react";
import { afterEach, describe, expect, it } from "vitest";
import { emptyWorkspace } from "../board/document";
import type { CanvasEdge, CanvasNode } from "../board/types";
import { consoleFixture } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { loadedServices, mountWith, type TestSetup } from "../app/testing/mount";
import { BoardCanvas } from "./BoardCanvas";

afterEach(cleanup);

const ORC = "orc-aaaaaa";
const node = (id: string, type: string, x: number, y: number, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  id,
  type,
  position: { x, y },
  data: type === "terminal" ? { id } : {},
  width: 300,
  height: 200,
  ...extra,
});

function board(nodes: CanvasNode[], edges: CanvasEdge[] = []): TestSetup {
  return loadedServices({
    consoles: { T: consoleFixture("T", { teamId: "F" }), U: consoleFixture("U", { teamId: "F" }) },
    teams: { F: { id: "F", name: "BUILD", role: "", color: "#f97316" } },
    nodes,
    edges,
  });
}

let rf: ReactFlowInstance | null = null;
function Probe() {
  rf = useReactFlow();
  return null;
}

async function mount(setup: TestSetup) {
  const view = mountWith(
    setup,
    <>
      <BoardCanvas />
      <Probe />
    </>,
  );
  await act(() => setup.clock.advance(0));
  return view;
}

const ws = (setup: TestSetup) => setup.services.board.getState().ws()!;
const nodeEl = (c: HTMLElement, id: string) => c.querySelector(`.react-flow__node[data-id="${id}"]`) as HTMLElement;

describe("keyboard deletion", () => {
  it("Backspace removes a selected note but keeps a selected terminal card, the team frame and the card's wire", async () => {
    const setup = board(
      [
        node("F", "team", 0, -60, { selected: true, zIndex: -1 }),
        node(ORC, "orchestrator", -500, 0),
        node("T", "terminal", 0, 0, { selected: true }),
        node("U", "terminal", 0, 300),
        node("N", "note", 600, 0, { selected: true }),
      ],
      [
        { id: "wire", source: ORC, target: "T" },
        { id: "teamwire", source: ORC, target: "F" },
        { id: "link", source: "N", target: "U" },
      ],
    );
    await mount(setup);
    fireEvent.keyDown(document.body, { key: "Backspace", code: "Backspace" });
    fireEvent.keyUp(document.body, { key: "Backspace", code: "Backspace" });
    await act(() => flushMicrotasks());
    expect(ws(setup).nodes.map((n) => n.id)).toEqual(["F", ORC, "T", "U"]);
    expect(ws(setup).edges.map((e) => e.id)).toEqual(["wire", "teamwire"]);
  });

  it("a wire of a terminal card goes when the wire itself is selected", async () => {
    const setup = board(
      [node(ORC, "orchestrator", -500, 0), node("T", "terminal", 0, 0, { selected: true })],
      [{ id: "wire", source: ORC, target: "T", selected: true }],
    );
    await mount(setup);
    fireEvent.keyDown(document.body, { key: "Delete", code: "Delete" });
    fireEvent.keyUp(document.body, { key: "Delete", code: "Delete" });
    await act(() => flushMicrotasks());
    expect(ws(setup).nodes.map((n) => n.id)).toEqual([ORC, "T"]);
    expect(ws(setup).edges).toEqual([]);
  });
});

describe("wiring", () => {
  function wiringBoard() {
    const setup = board([
      node("F", "team", -24, -60, { width: 920, height: 620, zIndex: -1 }),
      node(ORC, "orchestrator", -900, 0),
      node("T", "terminal", 0, 0),
      node("N", "note", 1200, 0),
    ]);
    setup.services.wiring.getState().start(ORC);
    return setup;
  }

  it("marks the canvas and its wirable cards; a press on a card wires it, a second unwires it, without selecting it", async () => {
    const setup = wiringBoard();
    const { container } = await mount(setup);
    expect(container.querySelector(".board-canvas")!.className).toBe("board-canvas is-wiring");
    expect(nodeEl(container, "T").className).toContain("wire-candidate");
    const down = fireEvent.pointerDown(nodeEl(container, "T"), { button: 0, pointerId: 1 });
    expect(down).toBe(false);
    fireEvent.click(nodeEl(container, "T"));
    expect(ws(setup).edges).toMatchObject([{ source: ORC, target: "T" }]);
    expect(nodeEl(container, "T").className).toContain("wire-on");
    expect(ws(setup).nodes.find((n) => n.id === "T")!.selected).toBeFalsy();
    fireEvent.pointerDown(nodeEl(container, "T"), { button: 0, pointerId: 1 });
    expect(ws(setup).edges).toEqual([]);
  });

  it("a press on an empty spot inside a team frame wires the team; presses elsewhere behave as usual", async () => {
    const setup = wiringBoard();
    const { container } = await mount(setup);
    const pane = container.querySelector(".react-flow__pane")!;
    // Flow and screen coincide here (no offset, zoom 1): (400, 500) lies in the frame's body.
    fireEvent.pointerDown(pane, { button: 0, clientX: 400, clientY: 500, pointerId: 1 });
    expect(ws(setup).edges).toMatchObject([{ source: ORC, target: "F" }]);
    expect(fireEvent.pointerDown(nodeEl(container, "N"), { button: 0, pointerId: 1 })).toBe(true);
    expect(fireEvent.pointerDown(nodeEl(container, ORC), { button: 0, pointerId: 1 })).toBe(true);
    expect(fireEvent.pointerDown(nodeEl(container, "T"), { button: 2, pointerId: 1 })).toBe(true);
    expect(ws(setup).edges).toHaveLength(1);
  });
});

describe("view", () => {
  it("a pinch over a card zooms the canvas around the pointer and keeps the page from zooming; a scroll does not zoom", async () => {
    const setup = board([node("T", "terminal", 0, 0)]);
    const { container } = await mount(setup);
    act(() => void rf!.setViewport({ x: 0, y: 0, zoom: 1 }));
    const target = nodeEl(container, "T");
    const pinch = new WheelEvent("wheel", { ctrlKey: true, deltaY: -20, clientX: 100, clientY: 50, bubbles: true, cancelable: true });
    act(() => void target.dispatchEvent(pinch));
    expect(pinch.defaultPrevented).toBe(true);
    const vp = rf!.getViewport();
    expect(vp.zoom).toBeCloseTo(Math.exp(0.2), 6);
    expect(vp.x).toBeCloseTo(100 - 100 * vp.zoom, 6);
    expect(vp.y).toBeCloseTo(50 - 50 * vp.zoom, 6);
    // A trackpad scroll is the surface's own (it pans); the zoom stays.
    const scroll = new WheelEvent("wheel", { deltaY: 7.5, bubbles: true, cancelable: true });
    act(() => void target.dispatchEvent(scroll));
    expect(rf!.getViewport().zoom).toBe(vp.zoom);
  });

  it("each workspace keeps its own pan and zoom", async () => {
    const setup = board([node("N", "note", 0, 0)]);
    const { board: store } = setup.services;
    store.setState({ workspaces: [...store.getState().workspaces, emptyWorkspace("ws000002", "B", "/p")] });
    await mount(setup);
    act(() => void rf!.setViewport({ x: 120, y: -40, zoom: 1.5 }));
    act(() => store.getState().setActive("ws000002"));
    await act(() => setup.clock.advance(0));
    act(() => void rf!.setViewport({ x: 7, y: 8, zoom: 0.5 }));
    act(() => store.getState().setActive("ws000001"));
    await act(() => setup.clock.advance(0));
    expect(rf!.getViewport()).toEqual({ x: 120, y: -40, zoom: 1.5 });
    act(() => store.getState().setActive("ws000002"));
    await act(() => setup.clock.advance(0));
    expect(rf!.getViewport()).toEqual({ x: 7, y: 8, zoom: 0.5 });
  });

  it("marks the canvas while a drawing tool is active", async () => {
    const setup = board([]);
    const { container } = await mount(setup);
    act(() => setup.services.ui.getState().setTool("eraser"));
    expect(container.querySelector(".board-canvas")!.className).toBe("board-canvas is-drawing tool-eraser");
  });
});

describe("resize grips", () => {
  it("puts grips on the card under the pointer only, sized for the settled zoom", async () => {
    const setup = board([node("A", "note", 0, 0), node("B", "note", 400, 0)]);
    const { container } = await mount(setup);
    await act(async () => {
      await rf!.setViewport({ x: 0, y: 0, zoom: 0.5 });
      await setup.clock.advance(500);
    });
    const grips = (id: string) => nodeEl(container, id).querySelectorAll(".react-flow__resize-control").length;
    expect([grips("A"), grips("B")]).toEqual([0, 0]);
    fireEvent.pointerOver(nodeEl(container, "A"));
    expect(nodeEl(container, "A").style.getPropertyValue("--grip-scale")).toBe("2");
    expect([grips("A"), grips("B")]).toEqual([8, 0]);
    fireEvent.pointerOver(nodeEl(container, "B"));
    expect(nodeEl(container, "A").style.getPropertyValue("--grip-scale")).toBe("");
    expect(nodeEl(container, "B").style.getPropertyValue("--grip-scale")).toBe("2");
    expect([grips("A"), grips("B")]).toEqual([0, 8]);
    // A resize dragged over another card keeps the grips it holds; a touch, pressed as it
    // comes, moves them.
    fireEvent.pointerOver(nodeEl(container, "A"), { buttons: 1, pointerType: "mouse" });
    expect([grips("A"), grips("B")]).toEqual([0, 8]);
    fireEvent.pointerOver(nodeEl(container, "A"), { buttons: 1, pointerType: "touch" });
    expect([grips("A"), grips("B")]).toEqual([8, 0]);
    fireEvent.pointerOver(nodeEl(container, "B"));
    // While the zoom moves, nothing follows; once it rests, the card under the pointer does.
    await act(async () => {
      await rf!.setViewport({ x: 0, y: 0, zoom: 0.25 });
      await setup.clock.advance(50);
    });
    expect(nodeEl(container, "B").style.getPropertyValue("--grip-scale")).toBe("2");
    await act(() => setup.clock.advance(500));
    expect(nodeEl(container, "B").style.getPropertyValue("--grip-scale")).toBe("4");
  });
});

describe("dot grid", () => {
  it("is only moved and stretched while the view pans and zooms, and painted again once the zoom rests or would stretch too far", async () => {
    const setup = board([]);
    const { container } = await mount(setup);
    const layer = container.querySelector<HTMLElement>(".board-dots-layer")!;
    const view = async (x: number, y: number, zoom: number, ms: number) =>
      act(async () => {
        await rf!.setViewport({ x, y, zoom });
        await setup.clock.advance(ms);
      });
    await view(0, 0, 1, 500);
    const painted = layer.style.backgroundSize;
    expect(painted).toBe("22px 22px");
    await view(40, -13, 1, 500);
    expect(layer.style.backgroundSize).toBe(painted);
    await view(40, -13, 0.8, 50);
    expect(layer.style.backgroundSize).toBe(painted);
    expect(layer.style.transform).toMatch(/scale\(0\.8\)$/);
    await act(() => setup.clock.advance(500));
    expect(layer.style.backgroundSize).toBe(`${22 * 0.8}px ${22 * 0.8}px`);
    expect(layer.style.transform).toMatch(/scale\(1\)$/);
    // Far out in one step: painted at once, not stretched to a fraction.
    await view(0, 0, 0.2, 50);
    expect(layer.style.backgroundSize).toBe(`${22 * 0.2}px ${22 * 0.2}px`);
    expect(layer.style.transform).toMatch(/scale\(1\)$/);
  });

  it("is moved by a plain transform while the view pans, never on a layer of its own", async () => {
    const setup = board([]);
    const { container } = await mount(setup);
    const layer = container.querySelector<HTMLElement>(".board-dots-layer")!;
    const at = (t: string) => /^translate\((-?\d+)px, (-?\d+)px\) scale\(([\d.]+)\)$/.exec(t)?.slice(1).map(Number);
    await act(() => setup.clock.advance(500));
    const before = at(layer.style.transform);
    expect(before).toBeDefined();
    for (const step of [10, 20, 30]) {
      await act(async () => {
        await rf!.setViewport({ x: 40 + step, y: -13, zoom: 1 });
        await setup.clock.advance(30);
      });
      expect(layer.style.willChange).toBe("");
      expect(at(layer.style.transform)).toBeDefined();
    }
    const moved = at(layer.style.transform)!;
    await act(() => setup.clock.advance(500));
    expect(at(layer.style.transform)).toEqual(moved);
    expect(moved).not.toEqual(before);
    expect(getComputedStyle(layer).willChange).not.toBe("transform");
  });
});
