// The one way studio cards are added: default data and size per type.

import type { BoardStore } from "../boardStore";
import { defaultNodePosition } from "../studio/helpers";
import type { NodeData, Size } from "../types";

export const StudioDefaultSizes: Readonly<Record<string, Size>> = {
  note: { width: 260, height: 220 },
  markdown: { width: 560, height: 480 },
  "md-card": { width: 380, height: 440 },
  "doc-card": { width: 440, height: 560 },
  code: { width: 720, height: 480 },
  web: { width: 640, height: 460 },
  kanban: { width: 760, height: 420 },
  diagram: { width: 600, height: 460 },
  image: { width: 420, height: 340 },
  git: { width: 460, height: 520 },
  calendar: { width: 720, height: 520 },
  checklist: { width: 340, height: 420 },
  tickets: { width: 460, height: 560 },
  "code-file": { width: 520, height: 380 },
};

function defaultData(type: string, cwd: string): NodeData {
  if (type === "web") return { url: "http://localhost:3000" };
  if (type === "code" && cwd) return { roots: [cwd] };
  if (type === "git" && cwd) return { repo: cwd };
  return {};
}

export function addStudioNode(board: BoardStore, type: string, data: NodeData = {}): string {
  const state = board.getState();
  const ws = state.ws();
  const cwd = ws?.cwd ?? "";
  return state.addNode(
    type,
    { ...defaultData(type, cwd), ...data },
    defaultNodePosition(ws?.nodes.length ?? 0),
    StudioDefaultSizes[type],
  );
}
