// The nodes and edges as the canvas shows them: stored records with a few
// view-only changes (drag handles, layers, wiring classes) that are never
// written back to the board.

import type { Edge, Node } from "@xyflow/react";
import type { CanvasEdge, CanvasNode } from "../board/types";

/** Drawing nodes keep their stored layer and whole-node dragging. */
const DRAWN_TYPES: ReadonlySet<string> = new Set(["shape", "ink", "text"]);

export interface WiringView {
  /** The orchestrator whose wiring mode is on, or null. */
  orcId: string | null;
  /** Ids of the nodes an edge runs to from that orchestrator. */
  targets: ReadonlySet<string>;
}

export const NO_WIRING: WiringView = { orcId: null, targets: new Set() };

/** Targets of the edges leaving the orchestrator. */
export function wireTargets(edges: readonly CanvasEdge[], orcId: string | null): Set<string> {
  const out = new Set<string>();
  if (orcId === null) return out;
  for (const e of edges) if (e.source === orcId) out.add(e.target);
  return out;
}

function withClass(node: Node, cls: string): string {
  return node.className ? `${node.className} ${cls}` : cls;
}

export function showNodes(nodes: readonly CanvasNode[], wiring: WiringView): Node[] {
  return nodes.map((n) => {
    const type = n.type ?? "";
    if (DRAWN_TYPES.has(type)) return n;
    const layer = n.selected ? 2 : 1;
    if (type !== "terminal" && type !== "team") return { ...n, zIndex: layer };
    const shown: Node =
      type === "terminal"
        ? { ...n, dragHandle: ".term-drag", zIndex: layer }
        : { ...n, dragHandle: ".team-header", zIndex: -1, deletable: false };
    if (wiring.orcId !== null) shown.className = withClass(n, wiring.targets.has(n.id) ? "wire-on" : "wire-candidate");
    return shown;
  });
}

/** Edges without a type of their own (or "default") are drawn as wires. */
export function showEdges(edges: readonly CanvasEdge[]): Edge[] {
  return edges.map((e) => {
    if (e.type && e.type !== "default") return e;
    const { style: _style, ...rest } = e;
    return { ...rest, type: "wire", animated: false };
  });
}
