// The one way studio cards are added from tools and from other cards: each
// card's default data and tool size come from its definition.

import type { BoardStore } from "../boardStore";
import { defaultNodePosition } from "../studio/helpers";
import type { NodeData } from "../types";
import type { CardDefinition } from "./cards";

export function addStudioNode(
  board: BoardStore,
  cards: Readonly<Record<string, CardDefinition>>,
  type: string,
  data: NodeData = {},
): string {
  const state = board.getState();
  const ws = state.ws();
  const card = cards[type];
  const defaults = card?.defaultData?.({ cwd: ws?.cwd ?? "" }) ?? {};
  return state.addNode(type, { ...defaults, ...data }, defaultNodePosition(ws?.nodes.length ?? 0), card?.toolSize);
}
