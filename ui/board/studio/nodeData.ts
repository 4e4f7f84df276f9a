// Reading a card's current data and a console's name from the board, in
// whichever workspace they are (a reply can arrive after the user switched).

import type { BoardData } from "../boardStore";
import type { NodeData } from "../types";

export function currentNodeData(state: Pick<BoardData, "workspaces">, nodeId: string): NodeData | undefined {
  for (const ws of state.workspaces) {
    const node = ws.nodes.find((n) => n.id === nodeId);
    if (node) return node.data;
  }
  return undefined;
}

/** The console's name, or "agent" when it is gone. */
export function consoleNameOf(state: Pick<BoardData, "workspaces">, consoleId: string): string {
  for (const ws of state.workspaces) {
    const c = ws.consoles[consoleId];
    if (c) return c.name;
  }
  return "agent";
}
