// The nodes and edges as the canvas shows them: stored records with a few
// view-only changes (drag handles, layers, wiring classes, taken from each
// card's definition) that are never written back to the board.

import type { Edge, Node } from "@xyflow/react";
import { cardView, type CardDefinition } from "../board/features/cards";
import type { CanvasEdge, CanvasNode } from "../board/types";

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

export function showNodes(
  nodes: readonly CanvasNode[],
  wiring: WiringView,
  cards: Readonly<Record<string, CardDefinition>>,
): Node[] {
  return nodes.map((n) => {
    const card = n.type === undefined ? undefined : cards[n.type];
    const view = cardView(card, n.selected === true);
    if (view === null) return n;
    const shown: Node = { ...n, ...view };
    if (card?.wirable && wiring.orcId !== null) {
      shown.className = withClass(n, wiring.targets.has(n.id) ? "wire-on" : "wire-candidate");
    }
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
