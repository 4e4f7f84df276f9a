import type { BoardStore } from "../board/boardStore";
import { SHORT_ID_LEN, type IdSource } from "../board/ids";
import type { CardDefinition } from "../board/features/cards";
import type { Workspace } from "../board/types";

/** The workspace's first orchestrator node. */
export function orchestratorNodeId(ws: Workspace | undefined): string | undefined {
  return ws?.nodes.find((n) => n.type === "orchestrator")?.id;
}

/**
 * Selects the shown workspace's orchestrator alone, or adds one left of the
 * cards, at the size of the card types' orchestrator definition.
 */
export function ensureOrchestrator(
  board: BoardStore,
  newId: IdSource,
  cards: Readonly<Record<string, Pick<CardDefinition, "toolSize">>>,
): void {
  const state = board.getState();
  const ws = state.ws();
  if (!ws) return;
  const existing = orchestratorNodeId(ws);
  if (existing) {
    state.onNodesChange(ws.nodes.map((n) => ({ type: "select" as const, id: n.id, selected: n.id === existing })));
    return;
  }
  const xs = ws.nodes.map((n) => n.position.x);
  const ys = ws.nodes.map((n) => n.position.y);
  const x = (xs.length ? Math.min(...xs) : 400) - 420;
  const y = ys.length ? Math.min(...ys) : 100;
  state.addNode("orchestrator", { id: `orc-${newId(SHORT_ID_LEN)}` }, { x, y }, cards["orchestrator"]?.toolSize);
}
