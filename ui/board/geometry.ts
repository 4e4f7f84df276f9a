// Pure placement arithmetic on the canvas (canvas units).

import type { CanvasNode, Point, Size, Team, Workspace } from "./types";

export const CARD_W = 520;
export const CARD_H = 340;
export const PITCH_X = 560;
export const PITCH_Y = 380;
export const GAP = 40;
export const FRAME_PAD = 24;
export const FRAME_HEADER = 36;

const DEFAULT_BOX: Size = { width: 300, height: 200 };
const OVERLAP_MARGIN = 20;
const MAX_SHIFTS = 40;

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

function obstacleBox(n: CanvasNode): Box {
  return {
    x: n.position.x,
    y: n.position.y,
    w: n.width ?? n.measured?.width ?? DEFAULT_BOX.width,
    h: n.height ?? n.measured?.height ?? DEFAULT_BOX.height,
  };
}

function overlaps(a: Box, b: Box): boolean {
  const m = OVERLAP_MARGIN;
  return a.x < b.x + b.w + m && a.x + a.w + m > b.x && a.y < b.y + b.h + m && a.y + a.h + m > b.y;
}

/** The first position of a new card: the given one, else a step of 60 per node (mod 4). */
export function initialNodePosition(nodeCount: number, position?: Point): Point {
  if (position) return { x: position.x, y: position.y };
  const step = 80 + (nodeCount % 4) * 60;
  return { x: step, y: step };
}

/**
 * Moves a candidate right by 60 (and down by 30 on every second step) while
 * it overlaps another card other than a team frame; after 40 moves it stays.
 */
export function findFreeSpot(nodes: CanvasNode[], candidate: Point, size?: Size): Point {
  const box: Box = { x: candidate.x, y: candidate.y, w: size?.width ?? DEFAULT_BOX.width, h: size?.height ?? DEFAULT_BOX.height };
  const obstacles = nodes.filter((n) => n.type !== "team").map(obstacleBox);
  for (let k = 0; k < MAX_SHIFTS && obstacles.some((o) => overlaps(box, o)); k++) {
    box.x += 60;
    if (k % 2 === 1) box.y += 30;
  }
  return { x: box.x, y: box.y };
}

/** A card's size for layout: measured, else explicit, else style, else a terminal card's. */
export function nodeSize(node: CanvasNode): { w: number; h: number } {
  const styleW = typeof node.style?.width === "number" ? node.style.width : undefined;
  const styleH = typeof node.style?.height === "number" ? node.style.height : undefined;
  return {
    w: node.measured?.width ?? node.width ?? styleW ?? CARD_W,
    h: node.measured?.height ?? node.height ?? styleH ?? CARD_H,
  };
}

function gridOrigin(count: number, cols: number, center: Point): { left: number; top: number } {
  const rows = Math.ceil(count / cols);
  const width = cols * CARD_W + (cols - 1) * GAP;
  const height = rows * CARD_H + (rows - 1) * GAP;
  return { left: center.x - width / 2, top: center.y - height / 2 };
}

/** Top-left corners of `count` terminal cards in a grid centred on `center`. */
export function gridPositions(count: number, center: Point, cols?: number): Point[] {
  if (count <= 0) return [];
  const c = Math.max(1, cols ?? Math.ceil(Math.sqrt(count)));
  const { left, top } = gridOrigin(count, c, center);
  return Array.from({ length: count }, (_, i) => ({
    x: Math.round(left + (i % c) * PITCH_X),
    y: Math.round(top + Math.floor(i / c) * PITCH_Y),
  }));
}

/** Columns of a team grid. */
export function teamColumns(count: number): number {
  if (count <= 3) return count;
  if (count === 4) return 2;
  if (count <= 6) return 3;
  return 4;
}

/** Like `gridPositions`, with a shorter last row centred under the others. */
export function teamGridPositions(count: number, center: Point, cols?: number): Point[] {
  if (count <= 0) return [];
  const c = Math.min(count, Math.max(1, cols ?? teamColumns(count)));
  const { left, top } = gridOrigin(count, c, center);
  return Array.from({ length: count }, (_, i) => {
    const row = Math.floor(i / c);
    const inRow = Math.min(c, count - row * c);
    const shift = ((c - inRow) * PITCH_X) / 2;
    return { x: Math.round(left + shift + (i % c) * PITCH_X), y: Math.round(top + row * PITCH_Y) };
  });
}

/**
 * The workspace's nodes with every team frame recomputed around its member
 * cards: frames first, in team order, then every other node in its order.
 * Teams without member cards lose their frame.
 */
export function withTeamFrames(ws: Workspace): CanvasNode[] {
  const byId = new Map(ws.nodes.map((n) => [n.id, n]));
  const frames: CanvasNode[] = [];
  for (const team of Object.values(ws.teams) as Team[]) {
    const members = Object.values(ws.consoles)
      .filter((c) => c.teamId === team.id)
      .map((c) => byId.get(c.id))
      .filter((n): n is CanvasNode => n !== undefined && n.type === "terminal");
    if (members.length === 0) continue;
    let left = Infinity;
    let top = Infinity;
    let right = -Infinity;
    let bottom = -Infinity;
    for (const m of members) {
      const { w, h } = nodeSize(m);
      left = Math.min(left, m.position.x);
      top = Math.min(top, m.position.y);
      right = Math.max(right, m.position.x + w);
      bottom = Math.max(bottom, m.position.y + h);
    }
    const existing = byId.get(team.id);
    const width = right - left + 2 * FRAME_PAD;
    const height = bottom - top + 2 * FRAME_PAD + FRAME_HEADER;
    frames.push({
      ...(existing ?? {}),
      id: team.id,
      type: "team",
      data: { ...(existing?.data ?? {}), teamId: team.id },
      position: { x: left - FRAME_PAD, y: top - FRAME_PAD - FRAME_HEADER },
      width,
      height,
      style: { ...(existing?.style ?? {}), width, height },
      zIndex: -1,
    });
  }
  return [...frames, ...ws.nodes.filter((n) => n.type !== "team")];
}

/** The last component of a path (ignoring trailing separators). */
export function folderName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const parts = trimmed.split(/[/\\]/);
  const last = parts[parts.length - 1] ?? "";
  return last === "" ? path : last;
}

/** Lower case, accents dropped, runs of anything but a-z and 0-9 as "-"; empty gives `fallback`. */
export function slugOf(text: string, fallback: string): string {
  const slug = text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug === "" ? fallback : slug;
}

/** The worktree name of an agent. */
export function agentSlug(name: string): string {
  return slugOf(name, "agent");
}
