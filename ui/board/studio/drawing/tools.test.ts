import { describe, expect, it } from "vitest";
import { boardHarness, seedBoard } from "../../../app/testing/harness";
import type { CanvasEdge, CanvasNode } from "../../types";
import { removeOrphans } from "./layer";
import { dashPattern, shapePaths, smoothPath } from "./paths";
import { DEFAULT_PEN, DEFAULT_SHAPE, DEFAULT_TEXT, shapeDataOf } from "./styles";
import { beginGesture, dropOrphans, eraserHits, inkNode, isClick, moveGesture, shapeNode, snapPoint, textNode, type Gesture } from "./tools";

const P = (x: number, y: number) => ({ x, y });

/** Runs one pointer sequence: down at the first point, moves through the rest. */
function drag(tool: "pen" | "eraser" | "shape" | "text", pts: { x: number; y: number }[], kind = DEFAULT_SHAPE.kind, shift = false): Gesture {
  let g = beginGesture(tool, pts[0]!)!;
  for (const p of pts.slice(1)) g = moveGesture(g, p, shift, kind);
  return g;
}

describe("shape tool", () => {
  it("draws a rectangle spanning the drag, selected", () => {
    const g = drag("shape", [P(100, 50), P(160, 80), P(300, 150)]);
    if (g.tool !== "shape") throw new Error("shape gesture expected");
    const n = shapeNode(g.start, g.current, DEFAULT_SHAPE, 42, "r1", isClick(g.start, g.current));
    expect(n).toMatchObject({ type: "shape", position: { x: 100, y: 50 }, width: 200, height: 100, style: { width: 200, height: 100 }, selected: true });
    expect(n.data).toMatchObject({ shape: "rect", stroke: "#ece5de", fill: "none", strokeWidth: 3, seed: 42, text: "" });
    expect(n.className).toBeUndefined();
  });

  it.each([
    ["rect", { x: 420, y: 250 }, 160, 100],
    ["ellipse", { x: 420, y: 250 }, 160, 100],
    ["frame", { x: 320, y: 180 }, 360, 240],
  ] as const)("a click with %s adds its default box centred on the click", (kind, pos, w, h) => {
    const g = drag("shape", [P(500, 300), P(502, 301)], kind);
    if (g.tool !== "shape") throw new Error();
    expect(isClick(g.start, g.current)).toBe(true);
    const n = shapeNode(g.start, g.current, { ...DEFAULT_SHAPE, kind }, 1, "c", true);
    expect(n).toMatchObject({ position: pos, width: w, height: h });
    if (kind === "frame") expect(n).toMatchObject({ zIndex: -1, className: "cd-passthrough", data: { dash: "dashed" } });
  });

  it("draws an arrow with padded box and end points as fractions, in the drag's direction", () => {
    const n = shapeNode(P(100, 200), P(300, 100), { ...DEFAULT_SHAPE, kind: "arrow" }, 1, "a", false);
    const p = 10 + 3 * 3;
    expect(n).toMatchObject({ position: { x: 100 - p, y: 100 - p }, width: 200 + 2 * p, height: 100 + 2 * p, className: "cd-passthrough" });
    const d = n.data as Record<string, number>;
    expect(d.x1! * n.width! + n.position.x).toBeCloseTo(100);
    expect(d.y1! * n.height! + n.position.y).toBeCloseTo(200);
    expect(d.x2! * n.width! + n.position.x).toBeCloseTo(300);
    expect(d.y2! * n.height! + n.position.y).toBeCloseTo(100);
  });

  it("a click with the line kind adds a horizontal segment of 160", () => {
    const n = shapeNode(P(0, 0), P(0, 0), { ...DEFAULT_SHAPE, kind: "line", strokeWidth: 1.5 }, 1, "l", true);
    expect(n.width).toBe(160 + 2 * 14.5);
    expect(n.height).toBe(29);
  });
});

describe("snapping with Shift", () => {
  it.each([
    ["line", P(100, 8), P(100.32, 0)],
    ["arrow", P(50, 55), P(52.56, 52.56)],
    ["line", P(-3, 90), P(0, 90.05)],
    ["rect", P(40, -90), P(90, -90)],
    ["ellipse", P(0, 30), P(30, 30)],
  ] as const)("%s to %o lands on %o", (kind, p, want) => {
    const got = snapPoint(P(0, 0), p, kind);
    expect(got.x).toBeCloseTo(want.x, 1);
    expect(got.y).toBeCloseTo(want.y, 1);
  });

  it("applies while a shape is dragged", () => {
    const g = drag("shape", [P(10, 10), P(110, 40)], "rect", true);
    expect(g).toMatchObject({ current: { x: 110, y: 110 } });
  });
});

describe("pen tool", () => {
  it("drops points closer than 1.5 pixels and stores one-decimal points in a padded box", () => {
    const g = drag("pen", [P(10, 10), P(10.5, 10.5), P(20, 10), P(30.04, 25)]);
    if (g.tool !== "pen") throw new Error();
    expect(g.points).toHaveLength(3);
    const n = inkNode(g.points, g.points[0]!, DEFAULT_PEN, [], "k1")!;
    const m = 3 / 2 + 2;
    expect(n).toMatchObject({ type: "ink", className: "cd-passthrough", position: { x: 10 - m, y: 10 - m } });
    expect(n.width).toBeCloseTo(20.04 + 2 * m);
    expect(n.data).toMatchObject({ color: "#f97316", width: 3, w0: n.width, h0: n.height });
    expect(n.data.points).toEqual([[3.5, 3.5], [13.5, 3.5], [23.5, 18.5]]);
    expect(n.selected).toBeUndefined();
  });

  it("becomes the child of an image it starts on", () => {
    const image: CanvasNode = { id: "img", type: "image", position: { x: 100, y: 100 }, data: {}, width: 300, height: 200 };
    const n = inkNode([P(150, 150), P(200, 160)], P(150, 150), DEFAULT_PEN, [image], "k2")!;
    expect(n.parentId).toBe("img");
    expect(n.position).toEqual({ x: 50 - 3.5, y: 50 - 3.5 });
    expect(inkNode([P(10, 10)], P(10, 10), DEFAULT_PEN, [image], "k3")!.parentId).toBeUndefined();
    expect(inkNode([], P(0, 0), DEFAULT_PEN, [], "k4")).toBeNull();
  });
});

describe("text tool", () => {
  it("previews nothing and places the label where the press began", () => {
    const g = drag("text", [P(200, 100), P(260, 180)]);
    if (g.tool !== "text") throw new Error();
    const n = textNode(g.start, DEFAULT_TEXT, "t1");
    expect(n).toMatchObject({ type: "text", position: { x: 196, y: 100 - 0.7 * 28 }, data: { text: "", size: 28, color: "#ece5de" }, selected: true });
  });
});

describe("eraser", () => {
  const nodes: CanvasNode[] = [
    { id: "line", type: "shape", position: { x: 0, y: 0 }, width: 100, height: 100, data: { shape: "line", strokeWidth: 3, x1: 0, y1: 0, x2: 1, y2: 1 } },
    { id: "rect", type: "shape", position: { x: 200, y: 0 }, width: 100, height: 50, data: { shape: "rect" } },
    { id: "ink", type: "ink", position: { x: 0, y: 200 }, width: 100, height: 20, data: { points: [[0, 10], [50, 10]], w0: 50, h0: 20, width: 4 } },
    { id: "note", type: "note", position: { x: 0, y: 0 }, width: 400, height: 400, data: {} },
  ];

  it.each([
    ["near the line's segment", P(50, 58), ["line"]],
    ["inside the line's box but far from it", P(90, 10), []],
    ["just outside the rectangle, within tolerance", P(195, 25), ["rect"]],
    ["on the stretched ink stroke", P(90, 212), ["ink"]],
    ["away from the ink stroke", P(50, 195), []],
  ])("%s", (_n, p, want) => {
    expect(eraserHits(nodes, p, 6)).toEqual(want);
  });

  it("keeps the last 13 points of its trail", () => {
    const pts = Array.from({ length: 20 }, (_, k) => P(k * 3, 0));
    const g = drag("eraser", pts);
    expect(g.tool === "eraser" && g.points).toHaveLength(13);
  });
});

describe("paths", () => {
  it("dashes scale with the stroke width", () => {
    expect(dashPattern("dashed", 3)).toBe("9 7.5");
    expect(dashPattern("dotted", 3)).toBe("0.1 6.6");
    expect(dashPattern("solid", 3)).toBeUndefined();
  });

  it("smooths strokes and still draws a single dot", () => {
    expect(smoothPath([])).toBe("");
    expect(smoothPath([[5, 5]])).toBe("M5 5 L5.01 5");
    expect(smoothPath([[0, 0], [10, 0], [10, 10]])).toBe("M0 0 Q10 0 10 5 L10 10");
  });

  it("an arrow drawn clean is its segment and an open head", () => {
    const data = shapeDataOf({ shape: "arrow", roughness: 0, x1: 0, y1: 0.5, x2: 1, y2: 0.5 });
    const out = shapePaths(data, 200, 40, null);
    expect(out).toHaveLength(2);
    expect(out[0]!.d).toBe("M0 20 L200 20");
    expect(out[1]!.fill).toBe("none");
  });
});

describe("orphans", () => {
  const image: CanvasNode = { id: "img", type: "image", position: { x: 0, y: 0 }, data: {} };
  const ink: CanvasNode = { id: "ink", type: "ink", parentId: "img", position: { x: 1, y: 1 }, data: {} };
  const note: CanvasNode = { id: "note", type: "note", position: { x: 0, y: 0 }, data: {} };
  const edges: CanvasEdge[] = [
    { id: "e1", source: "note", target: "ink" },
    { id: "e2", source: "note", target: "note2" },
  ];

  it("answers nothing while every parent is there", () => {
    expect(dropOrphans([image, ink, note], edges)).toBeNull();
  });

  it("removes the strokes of a removed image, and the edges that named them", async () => {
    const { board } = boardHarness();
    seedBoard(board, { nodes: [image, ink, note, { ...note, id: "note2" }], edges });
    await board.getState().removeNode("img");
    removeOrphans(board);
    const ws = board.getState().ws()!;
    expect(ws.nodes.map((n) => n.id)).toEqual(["note", "note2"]);
    expect(ws.edges.map((e) => e.id)).toEqual(["e2"]);
  });
});
