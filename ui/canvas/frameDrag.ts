// Dragging a team frame carries its members along; dropping a frame or a
// member refits the frames around the members.

import type { NodePositionChange } from "@xyflow/react";
import { nodeSize } from "../board/geometry";
import type { CanvasNode, Point, Workspace } from "../board/types";

export interface FrameDragRecord {
  frameId: string;
  start: Point;
  /** Start position of each member's card, by node id. */
  members: Map<string, Point>;
}

/** The record at the start of a frame drag: the frame's and its members' positions. */
export function startFrameDrag(ws: Workspace, frame: Pick<CanvasNode, "id" | "position">): FrameDragRecord {
  const cards = new Map(ws.nodes.map((n) => [n.id, n]));
  const members = new Map<string, Point>();
  for (const c of Object.values(ws.consoles)) {
    if (c.teamId !== frame.id) continue;
    const card = cards.get(c.id);
    if (card) members.set(card.id, { ...card.position });
  }
  return { frameId: frame.id, start: { ...frame.position }, members };
}

/** One position change per member, offset as far as the frame has moved. */
export function memberMoves(record: FrameDragRecord, framePosition: Point): NodePositionChange[] {
  const dx = framePosition.x - record.start.x;
  const dy = framePosition.y - record.start.y;
  return [...record.members].map(([id, p]) => ({ type: "position", id, position: { x: p.x + dx, y: p.y + dy } }));
}

/** Whether a drop should refit the frames: a frame moved, or a card of a team member. */
export function dropNeedsRefit(ws: Workspace | undefined, dragged: readonly Pick<CanvasNode, "id" | "type">[]): boolean {
  return dragged.some(
    (n) => n.type === "team" || (n.type === "terminal" && ws?.consoles[n.id]?.teamId !== undefined),
  );
}

/** The first team frame whose box holds the flow point. */
export function teamFrameAt(nodes: readonly CanvasNode[], p: Point): string | undefined {
  for (const n of nodes) {
    if (n.type !== "team") continue;
    const { w, h } = nodeSize(n);
    if (p.x >= n.position.x && p.x <= n.position.x + w && p.y >= n.position.y && p.y <= n.position.y + h) return n.id;
  }
  return undefined;
}
