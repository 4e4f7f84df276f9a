// What the Delete and Backspace keys may remove from the canvas. Terminal
// cards close through their own button (which stops the agent) and team
// frames are dissolved from their menu, so a key never removes either.
// Their edges stay as well, unless the edge itself was selected: a wire to a
// card that stays on the board is not collateral of deleting something else.

export const KEY_PROTECTED_TYPES: ReadonlySet<string> = new Set(["terminal", "team"]);

interface NodeLike {
  id: string;
  type?: string;
}

interface EdgeLike {
  source: string;
  target: string;
  selected?: boolean;
}

export function isKeyProtected(node: NodeLike): boolean {
  return node.type !== undefined && KEY_PROTECTED_TYPES.has(node.type);
}

/**
 * Filters what the canvas library is about to delete: protected nodes are
 * dropped; an edge goes only when it was selected itself or when one of its
 * ends is a node that is really being deleted.
 */
export function guardDeletion<N extends NodeLike, E extends EdgeLike>(req: { nodes: N[]; edges: E[] }): {
  nodes: N[];
  edges: E[];
} {
  const nodes = req.nodes.filter((n) => !isKeyProtected(n));
  const going = new Set(nodes.map((n) => n.id));
  const edges = req.edges.filter((e) => e.selected === true || going.has(e.source) || going.has(e.target));
  return { nodes, edges };
}
