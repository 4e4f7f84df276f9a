// What the Delete and Backspace keys may remove from the canvas: never a
// card whose definition says so (terminal cards, team frames). Their edges
// stay as well, unless the edge itself was selected: a wire to a card that
// stays on the board is not collateral of deleting something else.

import { keyDeletable, type CardDefinition } from "../board/features/cards";

interface NodeLike {
  id: string;
  type?: string;
}

interface EdgeLike {
  source: string;
  target: string;
  selected?: boolean;
}


/**
 * Filters what the canvas library is about to delete: protected nodes are
 * dropped; an edge goes only when it was selected itself or when one of its
 * ends is a node that is really being deleted.
 */
export function guardDeletion<N extends NodeLike, E extends EdgeLike>(
  req: { nodes: N[]; edges: E[] },
  cards: Readonly<Record<string, CardDefinition>>,
): {
  nodes: N[];
  edges: E[];
} {
  const nodes = req.nodes.filter((n) => keyDeletable(cards, n.type));
  const going = new Set(nodes.map((n) => n.id));
  const edges = req.edges.filter((e) => e.selected === true || going.has(e.source) || going.has(e.target));
  return { nodes, edges };
}
