// Where the code cards go: a file pinned beside its explorer, a file card
// opened in the explorer, and the explorer's roots.

import type { BoardStore } from "../../board/boardStore";
import type { CanvasNode, NodeData } from "../../board/types";
import { parentFolder } from "./explorerStore";

export const CODE_FILE_SIZE = { width: 520, height: 380 };
export const CODE_SIZE = { width: 720, height: 480 };

function styleNumber(node: CanvasNode, key: "width" | "height"): number | undefined {
  const v = node.style?.[key];
  return typeof v === "number" ? v : undefined;
}

function nodeWidth(node: CanvasNode, fallback: number): number {
  return node.measured?.width ?? node.width ?? styleNumber(node, "width") ?? fallback;
}

/** The explorer's roots: `roots` (non-empty texts), else the legacy `root`, else `fallback` when given. */
export function rootsOf(data: NodeData, fallback?: string): string[] {
  const roots = Array.isArray(data.roots) ? data.roots.filter((r): r is string => typeof r === "string" && r !== "") : [];
  if (roots.length > 0) return roots;
  if (typeof data.root === "string" && data.root !== "") return [data.root];
  return fallback ? [fallback] : [];
}

/** Whether `path` lies below `root`. */
export function isUnder(path: string, root: string): boolean {
  return path.startsWith(`${root.replace(/\/+$/, "")}/`);
}

/** Adds a read-only card of the file beside the explorer (or at a default place without it). */
export function pinFileCard(board: BoardStore, path: string, explorerId?: string): string {
  const ws = board.getState().ws();
  const n = ws?.nodes.filter((x) => x.type === "code-file").length ?? 0;
  const explorer = explorerId ? ws?.nodes.find((x) => x.id === explorerId) : undefined;
  const position = explorer
    ? { x: explorer.position.x + nodeWidth(explorer, 720) + 40, y: explorer.position.y + (n % 6) * 36 }
    : { x: 160 + (n % 5) * 40, y: 160 + (n % 5) * 40 };
  return board.getState().addNode("code-file", { path }, position, CODE_FILE_SIZE);
}

/** Shows the file in the workspace's explorer, adding one below the card when there is none. */
export function openInCodeExplorer(board: BoardStore, path: string, cardId?: string): string {
  const state = board.getState();
  const ws = state.ws();
  const cwd = ws?.cwd ?? "";
  const explorer = ws?.nodes.find((n) => n.type === "code");
  if (explorer) {
    const roots = rootsOf(explorer.data, cwd || undefined);
    const next = roots.some((r) => isUnder(path, r)) ? roots : [...roots, parentFolder(path)];
    state.updateNodeData(explorer.id, { roots: next, file: path, root: undefined });
    state.onNodesChange(
      (ws?.nodes ?? []).map((n) => ({ type: "select" as const, id: n.id, selected: n.id === explorer.id })),
    );
    return explorer.id;
  }
  const card = cardId ? ws?.nodes.find((n) => n.id === cardId) : undefined;
  const position = card
    ? { x: card.position.x, y: card.position.y + (card.measured?.height ?? 380) + 40 }
    : { x: 140, y: 140 };
  const roots = [cwd && isUnder(path, cwd) ? cwd : parentFolder(path)];
  return state.addNode("code", { roots, file: path }, position, CODE_SIZE);
}
