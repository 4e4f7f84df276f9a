// The drawing tools as plain functions: a gesture is a record that pointer
// down starts and pointer moves advance; pointer up turns it into a node (or,
// for the eraser, into the nodes it hit). The layer only feeds them events.

import type { CanvasEdge, CanvasNode } from "../../types";
import { isLineLike } from "./paths";
import type { PenStyle, ShapeKind, ShapeStyle, TextStyle } from "./styles";

export type Pt = { x: number; y: number };
export type DrawTool = "select" | "shape" | "pen" | "text" | "eraser";

export type Gesture =
  | { tool: "pen"; points: Pt[] }
  | { tool: "eraser"; points: Pt[] }
  | { tool: "shape" | "text"; start: Pt; current: Pt };

const PEN_MIN_STEP = 1.5;
const ERASER_TRAIL = 12;
const CLICK_SLOP = 4;
export const ID_LEN = 8;

export function beginGesture(tool: DrawTool, s: Pt): Gesture | null {
  if (tool === "pen" || tool === "eraser") return { tool, points: [s] };
  if (tool === "shape" || tool === "text") return { tool, start: s, current: s };
  return null;
}

/** The point a Shift-held drag reaches: 45° steps for lines, squares otherwise. */
export function snapPoint(start: Pt, p: Pt, kind: ShapeKind): Pt {
  const dx = p.x - start.x;
  const dy = p.y - start.y;
  if (isLineLike(kind)) {
    const len = Math.hypot(dx, dy);
    const step = Math.PI / 4;
    const ang = Math.round(Math.atan2(dy, dx) / step) * step;
    return { x: start.x + round6(len * Math.cos(ang)), y: start.y + round6(len * Math.sin(ang)) };
  }
  const side = Math.max(Math.abs(dx), Math.abs(dy));
  return { x: start.x + (dx < 0 ? -side : side), y: start.y + (dy < 0 ? -side : side) };
}

const round6 = (v: number) => Math.round(v * 1e6) / 1e6;

export function moveGesture(g: Gesture, p: Pt, shift: boolean, kind: ShapeKind): Gesture {
  if (g.tool === "pen") {
    const last = g.points[g.points.length - 1]!;
    return Math.hypot(p.x - last.x, p.y - last.y) < PEN_MIN_STEP ? g : { ...g, points: [...g.points, p] };
  }
  if (g.tool === "eraser") return { ...g, points: [...g.points.slice(-ERASER_TRAIL), p] };
  return { ...g, current: shift ? snapPoint(g.start, p, kind) : p };
}

/** True when a shape gesture ended where it began, i.e. was a click. */
export const isClick = (a: Pt, b: Pt) => Math.hypot(b.x - a.x, b.y - a.y) < CLICK_SLOP;

// ---- positions ------------------------------------------------------------

export function absolutePosition(node: CanvasNode, byId: Map<string, CanvasNode>): Pt {
  let x = node.position.x;
  let y = node.position.y;
  let parent = node.parentId;
  for (let depth = 0; parent !== undefined && depth < 8; depth++) {
    const p = byId.get(parent);
    if (!p) break;
    x += p.position.x;
    y += p.position.y;
    parent = p.parentId;
  }
  return { x, y };
}

export function sizeOf(node: CanvasNode): { w: number; h: number } {
  return {
    w: node.width ?? node.measured?.width ?? 0,
    h: node.height ?? node.measured?.height ?? 0,
  };
}

// ---- nodes from gestures -------------------------------------------------

const r1 = (v: number) => Math.round(v * 10) / 10;

/** A pen stroke from flow points; drawn over an image it becomes that image's child. */
export function inkNode(points: Pt[], anchor: Pt, pen: PenStyle, nodes: CanvasNode[], id: string): CanvasNode | null {
  if (points.length === 0) return null;
  const m = pen.width / 2 + 2;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const left = Math.min(...xs) - m;
  const top = Math.min(...ys) - m;
  const width = Math.max(Math.max(...xs) + m - left, 4);
  const height = Math.max(Math.max(...ys) + m - top, 4);
  const byId = new Map(nodes.map((n) => [n.id, n]));
  let parent: CanvasNode | undefined;
  let parentAt: Pt = { x: 0, y: 0 };
  for (const n of nodes) {
    if (n.type !== "image") continue;
    const at = absolutePosition(n, byId);
    const { w, h } = sizeOf(n);
    if (anchor.x >= at.x && anchor.x <= at.x + w && anchor.y >= at.y && anchor.y <= at.y + h) {
      parent = n;
      parentAt = at;
    }
  }
  const node: CanvasNode = {
    id,
    type: "ink",
    className: "cd-passthrough",
    position: { x: left - parentAt.x, y: top - parentAt.y },
    data: {
      points: points.map((p) => [r1(p.x - left), r1(p.y - top)]),
      color: pen.color,
      width: pen.width,
      w0: width,
      h0: height,
    },
    width,
    height,
    style: { width, height },
  };
  if (parent) node.parentId = parent.id;
  return node;
}

/** A shape spanning flow points a and b; a click gives the kind's default size around it. */
export function shapeNode(a0: Pt, b0: Pt, style: ShapeStyle, seed: number, id: string, click: boolean): CanvasNode {
  const kind = style.kind;
  const lineLike = isLineLike(kind);
  let a = a0;
  let b = b0;
  if (click) {
    const [hw, hh] = lineLike ? [80, 0] : kind === "frame" ? [180, 120] : [80, 50];
    a = { x: a0.x - hw, y: a0.y - hh };
    b = { x: a0.x + hw, y: a0.y + hh };
  }
  const p = lineLike ? 10 + 3 * style.strokeWidth : 0;
  const min = lineLike ? 8 : 12;
  const left = Math.min(a.x, b.x) - p;
  const top = Math.min(a.y, b.y) - p;
  const width = Math.max(Math.abs(b.x - a.x) + 2 * p, min);
  const height = Math.max(Math.abs(b.y - a.y) + 2 * p, min);
  const data: Record<string, unknown> = {
    shape: kind,
    stroke: style.stroke,
    fill: style.fill,
    strokeWidth: style.strokeWidth,
    dash: kind === "frame" && style.dash === "solid" ? "dashed" : style.dash,
    roughness: style.roughness,
    rounded: style.rounded,
    opacity: style.opacity,
    seed,
    text: "",
  };
  if (lineLike) {
    data.x1 = (a.x - left) / width;
    data.y1 = (a.y - top) / height;
    data.x2 = (b.x - left) / width;
    data.y2 = (b.y - top) / height;
  }
  const node: CanvasNode = { id, type: "shape", position: { x: left, y: top }, data, width, height, style: { width, height }, selected: true };
  if (lineLike || kind === "frame") node.className = "cd-passthrough";
  if (kind === "frame") node.zIndex = -1;
  return node;
}

export function textNode(p: Pt, style: TextStyle, id: string): CanvasNode {
  return {
    id,
    type: "text",
    position: { x: p.x - 4, y: p.y - 0.7 * style.size },
    data: { text: "", size: style.size, color: style.color },
    selected: true,
  };
}

// ---- eraser ---------------------------------------------------------------

function segDist(p: Pt, a: Pt, b: Pt): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** The drawn nodes at flow point p, within tolerance t. */
export function eraserHits(nodes: CanvasNode[], p: Pt, t: number): string[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const hits: string[] = [];
  for (const n of nodes) {
    if (n.type !== "ink" && n.type !== "shape" && n.type !== "text") continue;
    const at = absolutePosition(n, byId);
    const { w, h } = sizeOf(n);
    if (p.x < at.x - t || p.x > at.x + w + t || p.y < at.y - t || p.y > at.y + h + t) continue;
    const d = n.data;
    if (n.type === "ink") {
      const sx = w / num(d.w0, w || 1);
      const sy = h / num(d.h0, h || 1);
      const pts = (Array.isArray(d.points) ? d.points : []).map((q: [number, number]) => ({ x: at.x + q[0] * sx, y: at.y + q[1] * sy }));
      const reach = t + num(d.width, 3) / 2;
      const hit = pts.length === 1 ? segDist(p, pts[0]!, pts[0]!) < reach : pts.some((q, k) => k > 0 && segDist(p, pts[k - 1]!, q) < reach);
      if (hit) hits.push(n.id);
    } else if (n.type === "shape" && isLineLike(String(d.shape))) {
      const a = { x: at.x + num(d.x1, 0) * w, y: at.y + num(d.y1, 0) * h };
      const b = { x: at.x + num(d.x2, 1) * w, y: at.y + num(d.y2, 1) * h };
      if (segDist(p, a, b) < t + num(d.strokeWidth, 3)) hits.push(n.id);
    } else hits.push(n.id);
  }
  return hits;
}

// ---- orphans --------------------------------------------------------------

/**
 * Drops nodes whose parent is gone (an ink stroke on a deleted image), and
 * with them the edges that name them, so no edge points at a missing node.
 * Answers nothing when there is nothing to drop.
 */
export function dropOrphans(nodes: CanvasNode[], edges: CanvasEdge[]): { nodes: CanvasNode[]; edges: CanvasEdge[] } | null {
  const ids = new Set(nodes.map((n) => n.id));
  let kept = nodes;
  // A child of an orphan is an orphan too once its parent goes.
  for (;;) {
    const next = kept.filter((n) => n.parentId === undefined || ids.has(n.parentId));
    if (next.length === kept.length) break;
    kept = next;
    ids.clear();
    for (const n of kept) ids.add(n.id);
  }
  if (kept.length === nodes.length) return null;
  return { nodes: kept, edges: edges.filter((e) => ids.has(e.source) && ids.has(e.target)) };
}
