import { describe, expect, it } from "vitest";
import type { CanvasEdge, CanvasNode } from "../board/types";
import { testServices } from "../app/testing/services";
import { NO_WIRING, showEdges, showNodes as show, wireTargets } from "./shown";

const { cards } = testServices().services.registry;
const showNodes = (nodes: CanvasNode[], wiring: Parameters<typeof show>[1]) => show(nodes, wiring, cards);

const node = (id: string, type: string, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  id,
  type,
  position: { x: 0, y: 0 },
  data: {},
  ...extra,
});

describe("showNodes", () => {
  it("gives each kind its drag handle and layer", () => {
    const shown = showNodes(
      [
        node("T", "terminal"),
        node("S", "terminal", { selected: true }),
        node("F", "team", { zIndex: -1 }),
        node("N", "note", { selected: true }),
        node("M", "markdown"),
        node("R", "shape", { zIndex: -1 }),
      ],
      NO_WIRING,
    );
    expect(shown.map((n) => [n.id, n.dragHandle, n.zIndex])).toEqual([
      ["T", ".term-drag", 1],
      ["S", ".term-drag", 2],
      ["F", ".team-header", -1],
      ["N", undefined, 2],
      ["M", undefined, 1],
      ["R", undefined, -1],
    ]);
    expect(shown[2]!.deletable).toBe(false);
    expect(shown.every((n) => n.className === undefined)).toBe(true);
  });

  it("while wiring marks terminal cards and frames as wired or wirable, and nothing else", () => {
    const nodes = [node("orc-aaaaaa", "orchestrator"), node("T", "terminal"), node("U", "terminal"), node("F", "team"), node("N", "note")];
    const edges: CanvasEdge[] = [{ id: "e", source: "orc-aaaaaa", target: "U" }];
    const shown = showNodes(nodes, { orcId: "orc-aaaaaa", targets: wireTargets(edges, "orc-aaaaaa") });
    expect(shown.map((n) => n.className)).toEqual([undefined, "wire-candidate", "wire-on", "wire-candidate", undefined]);
  });

  it("drawn nodes are shown exactly as stored", () => {
    const ink = node("I", "ink", { className: "cd-passthrough" });
    expect(showNodes([ink], NO_WIRING)[0]).toBe(ink);
  });
});

describe("showEdges", () => {
  it("draws edges without a type of their own as unanimated wires without style", () => {
    const edges: CanvasEdge[] = [
      { id: "a", source: "x", target: "y", animated: true, style: { stroke: "red" } },
      { id: "b", source: "x", target: "y", type: "default", animated: true },
      { id: "c", source: "x", target: "y", type: "smoothstep", animated: true },
    ];
    const shown = showEdges(edges);
    expect(shown[0]).toEqual({ id: "a", source: "x", target: "y", type: "wire", animated: false });
    expect(shown[1]).toMatchObject({ type: "wire", animated: false });
    expect(shown[2]).toBe(edges[2]);
  });
});
