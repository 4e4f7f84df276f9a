// Wiring mode: while an orchestrator is wiring, clicks on terminal cards and
// team frames connect them to it or cut them loose.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { BoardStore } from "../board/boardStore";

export interface WiringState {
  /** The orchestrator node whose wiring mode is on, or null. */
  orcId: string | null;
  start(id: string): void;
  stop(): void;
}

export type WiringStore = UseBoundStore<StoreApi<WiringState>>;

export function createWiringStore(): WiringStore {
  return create<WiringState>()((set) => ({
    orcId: null,
    start: (id) => set({ orcId: id }),
    stop: () => set({ orcId: null }),
  }));
}

/**
 * Adds the wire from the wiring orchestrator to a terminal card or team
 * frame, or removes every such wire when there is one. Answers false (and
 * changes nothing) when no wiring is on, for the orchestrator itself and for
 * any other kind of node.
 */
export function toggleWire(board: BoardStore, wiring: WiringStore, nodeId: string): boolean {
  const orcId = wiring.getState().orcId;
  const state = board.getState();
  const ws = state.ws();
  if (orcId === null || !ws || nodeId === orcId) return false;
  const node = ws.nodes.find((n) => n.id === nodeId);
  if (!node || (node.type !== "terminal" && node.type !== "team")) return false;
  const wires = ws.edges.filter((e) => e.source === orcId && e.target === nodeId);
  if (wires.length === 0) {
    state.onConnect({ source: orcId, target: nodeId, sourceHandle: null, targetHandle: null });
  } else {
    state.onEdgesChange(wires.map((e) => ({ type: "remove" as const, id: e.id })));
  }
  return true;
}
