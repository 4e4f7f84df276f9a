// The hand-drawn diagram's scene: read out of an LLM answer, repaired into a
// clean scene and laid out in layers. Everything here is a pure function of
// the scene; positions are never stored. Graph walks use explicit stacks so a
// deep or cyclic scene cannot overflow the call stack.

export type InkKind = "rect" | "ellipse" | "diamond";

export interface InkGroup {
  id: string;
  label: string;
}

export interface InkShape {
  id: string;
  kind: InkKind;
  label: string;
  sub?: string;
  group?: string;
}

export interface InkEdge {
  from: string;
  to: string;
  label?: string;
}

export interface InkScene {
  title: string;
  groups: InkGroup[];
  shapes: InkShape[];
  edges: InkEdge[];
}

export interface Pt {
  x: number;
  y: number;
}

export interface ShapeBox {
  shape: InkShape;
  w: number;
  h: number;
  cx: number;
  cy: number;
  x: number;
  y: number;
}

export interface GroupBox {
  group: InkGroup;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface EdgePath {
  edge: InkEdge;
  idx: number;
  p0: Pt;
  c: Pt;
  p1: Pt;
  mid: Pt;
}

export interface InkLayout {
  shapes: ShapeBox[];
  groups: GroupBox[];
  edges: EdgePath[];
  width: number;
  height: number;
  titleY: number;
}

export const BAD_SCENE = "The model did not return a valid diagram JSON scene.";

const MARGIN = 40;
const TITLE_BAND = 56;
const GROUP_BAND = 26;
const TITLE_Y = 58;

// ---------------------------------------------------------------- reading

/** The balanced object starting at `start` (a "{"), or null. */
export function extractBalancedObject(text: string, start: number): string | null {
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i++) {
    const ch = text[i];
    if (inString) {
      if (ch === "\\") i++;
      else if (ch === '"') inString = false;
      continue;
    }
    if (ch === '"') inString = true;
    else if (ch === "{") depth++;
    else if (ch === "}") {
      depth--;
      if (depth === 0) return text.slice(start, i + 1);
    }
  }
  return null;
}

/** Plain JSON, else JSON after the usual LLM slips are repaired, else undefined. */
export function parseLenientJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    /* try the repaired form */
  }
  const repaired = text
    .replace(/\/\*[\s\S]*?\*\//g, "")
    .replace(/(^|[^:"\\])\/\/[^\n]*/g, "$1")
    .replace(/,\s*([}\]])/g, "$1")
    .replace(/[\u201c\u201d]/g, '"');
  try {
    return JSON.parse(repaired);
  } catch {
    return undefined;
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** The scene held in an answer; throws BAD_SCENE when there is none. */
export function parseInkScene(answer: string): InkScene {
  const candidates: string[] = [];
  for (const m of answer.matchAll(/```(?:json)?[ \t]*\r?\n([\s\S]*?)```/gi)) candidates.push(m[1] ?? "");
  for (let i = answer.indexOf("{"); i >= 0 && candidates.length < 40; i = answer.indexOf("{", i + 1)) {
    const obj = extractBalancedObject(answer, i);
    if (obj !== null) candidates.push(obj);
  }
  for (const candidate of candidates) {
    const parsed = parseLenientJson(candidate.trim());
    if (!isObject(parsed)) continue;
    const inner = isObject(parsed.scene) ? parsed.scene : parsed;
    if (Array.isArray(inner.shapes)) return normalizeInkScene(inner);
  }
  throw new Error(BAD_SCENE);
}

function textOf(v: unknown): string {
  if (typeof v === "string") return v;
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return "";
}

function kindOf(v: unknown): InkKind {
  const k = textOf(v).toLowerCase();
  if (k === "ellipse" || k === "circle" || k === "oval") return "ellipse";
  if (k === "diamond" || k === "decision") return "diamond";
  return "rect";
}

/** A clean scene from any object: bad or missing values are repaired or dropped. */
export function normalizeInkScene(raw: Record<string, unknown>): InkScene {
  const list = (v: unknown) => (Array.isArray(v) ? v.filter(isObject) : []);
  const groups: InkGroup[] = [];
  const groupIds = new Set<string>();
  for (const g of list(raw.groups)) {
    const id = textOf(g.id) || textOf(g.label);
    if (!id || groupIds.has(id)) continue;
    groupIds.add(id);
    groups.push({ id, label: textOf(g.label) || id });
  }
  const shapes: InkShape[] = [];
  const shapeIds = new Set<string>();
  for (const s of list(raw.shapes)) {
    const id = textOf(s.id) || textOf(s.label);
    if (!id || shapeIds.has(id)) continue;
    shapeIds.add(id);
    const shape: InkShape = { id, kind: kindOf(s.kind ?? s.type), label: textOf(s.label) || id };
    const sub = textOf(s.sub) || textOf(s.subtitle) || textOf(s.detail);
    if (sub) shape.sub = sub;
    const group = textOf(s.group);
    if (group) {
      if (!groupIds.has(group)) {
        groupIds.add(group);
        groups.push({ id: group, label: group });
      }
      shape.group = group;
    }
    shapes.push(shape);
  }
  const edges: InkEdge[] = [];
  for (const e of list(Array.isArray(raw.edges) ? raw.edges : raw.links)) {
    const from = textOf(e.from) || textOf(e.source);
    const to = textOf(e.to) || textOf(e.target);
    if (!shapeIds.has(from) || !shapeIds.has(to)) continue;
    const edge: InkEdge = { from, to };
    const label = textOf(e.label);
    if (label) edge.label = label;
    edges.push(edge);
  }
  const used = new Set(shapes.map((s) => s.group).filter(Boolean));
  return { title: textOf(raw.title), groups: groups.filter((g) => used.has(g.id)), shapes, edges };
}

// ---------------------------------------------------------------- layout

export function shapeSize(shape: InkShape): { w: number; h: number } {
  let w = Math.max(130, shape.label.length * 10.5 + 36, (shape.sub?.length ?? 0) * 6.7 + 30);
  let h = shape.sub ? 64 : 48;
  if (shape.kind === "ellipse") {
    w *= 1.2;
    h += 14;
  } else if (shape.kind === "diamond") {
    w *= 1.45;
    h *= 1.6;
  }
  return { w: Math.round(Math.min(w, 340)), h: Math.round(h) };
}

/** Each shape's layer: the longest path to it over the edges left after cycles are broken. */
export function layerShapes(scene: InkScene): number[] {
  const n = scene.shapes.length;
  const index = new Map(scene.shapes.map((s, i) => [s.id, i]));
  const succ: number[][] = scene.shapes.map(() => []);
  const indeg = new Array<number>(n).fill(0);
  for (const e of scene.edges) {
    const a = index.get(e.from)!;
    const b = index.get(e.to)!;
    indeg[b]!++;
    if (a !== b) succ[a]!.push(b);
  }
  // Depth-first search that drops edges into the search stack (back edges).
  const kept: number[][] = scene.shapes.map(() => []);
  const state = new Array<number>(n).fill(0); // 0 new, 1 on stack, 2 done
  const starts = [...Array(n).keys()].sort((a, b) => indeg[a]! - indeg[b]! || a - b);
  for (const s of starts) {
    if (state[s] !== 0) continue;
    const stack: Array<[number, number]> = [[s, 0]];
    state[s] = 1;
    while (stack.length) {
      const top = stack[stack.length - 1]!;
      const [v, i] = top;
      if (i >= succ[v]!.length) {
        state[v] = 2;
        stack.pop();
        continue;
      }
      top[1]++;
      const w = succ[v]![i]!;
      if (state[w] === 1) continue;
      kept[v]!.push(w);
      if (state[w] === 0) {
        state[w] = 1;
        stack.push([w, 0]);
      }
    }
  }
  // Reversed post-order over the kept edges.
  const post: number[] = [];
  const seen = new Array<boolean>(n).fill(false);
  for (let s = 0; s < n; s++) {
    if (seen[s]) continue;
    seen[s] = true;
    const stack: Array<[number, number]> = [[s, 0]];
    while (stack.length) {
      const top = stack[stack.length - 1]!;
      const [v, i] = top;
      if (i >= kept[v]!.length) {
        post.push(v);
        stack.pop();
        continue;
      }
      top[1]++;
      const w = kept[v]![i]!;
      if (!seen[w]) {
        seen[w] = true;
        stack.push([w, 0]);
      }
    }
  }
  const layer = new Array<number>(n).fill(0);
  for (let k = post.length - 1; k >= 0; k--) {
    const v = post[k]!;
    for (const w of kept[v]!) layer[w] = Math.max(layer[w]!, layer[v]! + 1);
  }
  return layer;
}

function boundaryPoint(b: ShapeBox, toward: Pt, push: number): Pt {
  const dx = toward.x - b.cx;
  const dy = toward.y - b.cy;
  const len = Math.hypot(dx, dy) || 1;
  const ux = dx / len;
  const uy = dy / len;
  const rx = b.w / 2;
  const ry = b.h / 2;
  let t: number;
  if (b.shape.kind === "ellipse") t = 1 / Math.sqrt((ux * ux) / (rx * rx) + (uy * uy) / (ry * ry));
  else if (b.shape.kind === "diamond") t = 1 / (Math.abs(ux) / rx + Math.abs(uy) / ry);
  else t = Math.min(ux !== 0 ? rx / Math.abs(ux) : Infinity, uy !== 0 ? ry / Math.abs(uy) : Infinity);
  return { x: b.cx + ux * (t + push), y: b.cy + uy * (t + push) };
}

function quad(p0: Pt, c: Pt, p1: Pt, t: number): Pt {
  const u = 1 - t;
  return { x: u * u * p0.x + 2 * u * t * c.x + t * t * p1.x, y: u * u * p0.y + 2 * u * t * c.y + t * t * p1.y };
}

export function layoutInkScene(scene: InkScene, dir: "TB" | "LR"): InkLayout {
  const tb = dir === "TB";
  const layerOf = layerShapes(scene);
  const boxes: ShapeBox[] = scene.shapes.map((shape) => ({ shape, ...shapeSize(shape), cx: 0, cy: 0, x: 0, y: 0 }));
  const layerCount = scene.shapes.length ? Math.max(...layerOf) + 1 : 0;
  const layers: number[][] = Array.from({ length: layerCount }, () => []);
  boxes.forEach((_, i) => layers[layerOf[i]!]!.push(i));

  // Neighbours over all edges, both directions, self excluded.
  const index = new Map(scene.shapes.map((s, i) => [s.id, i]));
  const nbrs: number[][] = boxes.map(() => []);
  for (const e of scene.edges) {
    const a = index.get(e.from)!;
    const b = index.get(e.to)!;
    if (a === b) continue;
    nbrs[a]!.push(b);
    nbrs[b]!.push(a);
  }
  const groupIndex = new Map(scene.groups.map((g, i) => [g.id, i]));
  const pos = new Array<number>(boxes.length).fill(0);
  for (const l of layers) l.forEach((v, i) => (pos[v] = i));
  const sweep = (l: number[]) => {
    const weight = new Map<number, number>();
    for (const v of l) {
      const ns = nbrs[v]!;
      weight.set(v, ns.length ? ns.reduce((s, w) => s + pos[w]!, 0) / ns.length : pos[v]!);
    }
    const groupScore = new Map<string, number>();
    const sums = new Map<string, [number, number]>();
    for (const v of l) {
      const g = boxes[v]!.shape.group ?? "";
      const cur = sums.get(g) ?? [0, 0];
      sums.set(g, [cur[0] + weight.get(v)!, cur[1] + 1]);
    }
    for (const [g, [s, c]] of sums) groupScore.set(g, s / c + (g ? 0.01 * (groupIndex.get(g) ?? 0) : -0.01));
    l.sort((a, b) => {
      const ga = boxes[a]!.shape.group ?? "";
      const gb = boxes[b]!.shape.group ?? "";
      if (ga === gb) return weight.get(a)! - weight.get(b)!;
      return groupScore.get(ga)! - groupScore.get(gb)!;
    });
    l.forEach((v, i) => (pos[v] = i));
  };
  for (let s = 0; s < 6; s++) {
    if (s % 2 === 0) for (const l of layers) sweep(l);
    else for (let k = layers.length - 1; k >= 0; k--) sweep(layers[k]!);
  }

  const lenOf = (b: ShapeBox) => (tb ? b.w : b.h);
  const thickOf = (b: ShapeBox) => (tb ? b.h : b.w);
  const gapBetween = (a: ShapeBox, b: ShapeBox) => ((a.shape.group ?? "") === (b.shape.group ?? "") ? 56 : 108);
  const layerLen = layers.map((l) =>
    l.reduce((s, v, i) => s + lenOf(boxes[v]!) + (i > 0 ? gapBetween(boxes[l[i - 1]!]!, boxes[v]!) : 0), 0),
  );
  const longest = Math.max(0, ...layerLen);
  let across = 0;
  const layerGap = tb ? 96 : 120;
  layers.forEach((l, k) => {
    const thick = Math.max(0, ...l.map((v) => thickOf(boxes[v]!)));
    let run = (longest - layerLen[k]!) / 2;
    l.forEach((v, i) => {
      const b = boxes[v]!;
      if (i > 0) run += gapBetween(boxes[l[i - 1]!]!, b);
      const along = run + lenOf(b) / 2;
      const acrossC = across + thick / 2;
      b.cx = tb ? along : acrossC;
      b.cy = tb ? acrossC : along;
      run += lenOf(b);
    });
    across += thick + layerGap;
  });
  const offX = MARGIN + 24;
  const offY = MARGIN + (scene.title ? TITLE_BAND : 0) + (scene.groups.length ? GROUP_BAND : 0);
  for (const b of boxes) {
    b.cx += offX;
    b.cy += offY;
    b.x = b.cx - b.w / 2;
    b.y = b.cy - b.h / 2;
  }
  const groups: GroupBox[] = [];
  for (const g of scene.groups) {
    const members = boxes.filter((b) => b.shape.group === g.id);
    if (!members.length) continue;
    const x = Math.min(...members.map((b) => b.x)) - 22;
    const y = Math.min(...members.map((b) => b.y)) - 34;
    const r = Math.max(...members.map((b) => b.x + b.w)) + 22;
    const bt = Math.max(...members.map((b) => b.y + b.h)) + 20;
    groups.push({ group: g, x, y, w: r - x, h: bt - y });
  }
  const left = Math.min(Infinity, ...boxes.map((b) => b.x), ...groups.map((g) => g.x));
  if (left < MARGIN) {
    const d = MARGIN - left;
    for (const b of boxes) {
      b.x += d;
      b.cx += d;
    }
    for (const g of groups) g.x += d;
  }

  const edges: EdgePath[] = [];
  const pairCount = new Map<string, number>();
  scene.edges.forEach((edge, idx) => {
    const a = boxes[index.get(edge.from)!]!;
    const b = boxes[index.get(edge.to)!]!;
    if (a === b) {
      const r = a.x + a.w;
      const top = a.y;
      const p0 = { x: r, y: a.cy - 8 };
      const p1 = { x: r - 14, y: top };
      edges.push({ edge, idx, p0, p1, c: { x: r + 50, y: top - 40 }, mid: { x: r + 30, y: top - 18 } });
      return;
    }
    const key = [edge.from, edge.to].sort().join("\u0000");
    const k = pairCount.get(key) ?? 0;
    pairCount.set(key, k + 1);
    const dx = b.cx - a.cx;
    const dy = b.cy - a.cy;
    const L = Math.hypot(dx, dy) || 1;
    const nx = -dy / L;
    const ny = dx / L;
    const midP = { x: (a.cx + b.cx) / 2, y: (a.cy + b.cy) / 2 };
    const sign = (k % 2 === 0 ? 1 : -1) * (idx % 3 === 2 ? -1 : 1);
    const bend0 = (Math.min(60, 0.12 * L) + 26 * k) * sign;
    const others = boxes.filter((o) => o !== a && o !== b);
    const collides = (bend: number) => {
      const c = { x: midP.x + nx * bend, y: midP.y + ny * bend };
      for (let i = 1; i <= 15; i++) {
        const p = quad({ x: a.cx, y: a.cy }, c, { x: b.cx, y: b.cy }, i / 16);
        for (const o of others) {
          if (p.x > o.x - 10 && p.x < o.x + o.w + 10 && p.y > o.y - 10 && p.y < o.y + o.h + 10) return true;
        }
      }
      return false;
    };
    let bend = bend0;
    if (collides(bend0)) {
      const side = bend0 < 0 ? -1 : 1;
      const mag = Math.abs(bend0);
      bend = side * (mag + 400);
      search: for (let i = 1; i <= 10; i++) {
        for (const s of [side, -side]) {
          if (!collides(s * (mag + 40 * i))) {
            bend = s * (mag + 40 * i);
            break search;
          }
        }
      }
    }
    const c = { x: midP.x + nx * bend, y: midP.y + ny * bend };
    const p0 = boundaryPoint(a, c, 4);
    const p1 = boundaryPoint(b, c, 7);
    const mid = { x: 0.25 * p0.x + 0.5 * c.x + 0.25 * p1.x, y: 0.25 * p0.y + 0.5 * c.y + 0.25 * p1.y };
    edges.push({ edge, idx, p0, c, p1, mid });
  });

  const minLabelX = Math.min(Infinity, ...edges.map((e) => e.mid.x));
  if (minLabelX - 50 < 20) {
    const d = 70 - minLabelX;
    for (const b of boxes) {
      b.x += d;
      b.cx += d;
    }
    for (const g of groups) g.x += d;
    for (const e of edges) for (const p of [e.p0, e.c, e.p1, e.mid]) p.x += d;
  }
  const width =
    Math.max(320, ...boxes.map((b) => b.x + b.w), ...groups.map((g) => g.x + g.w), ...edges.map((e) => e.mid.x + 50)) +
    MARGIN;
  const height =
    Math.max(200, ...boxes.map((b) => b.y + b.h), ...groups.map((g) => g.y + g.h), ...edges.map((e) => e.mid.y + 12)) +
    MARGIN;
  return { shapes: boxes, groups, edges, width, height, titleY: TITLE_Y };
}

/** Top to bottom unless left to right gives a clearly better aspect ratio. */
export function chooseInkLayout(scene: InkScene): InkLayout {
  const tb = layoutInkScene(scene, "TB");
  if (scene.shapes.length < 3) return tb;
  const lr = layoutInkScene(scene, "LR");
  const score = (l: InkLayout) => Math.abs(Math.log(l.width / l.height / 1.5));
  return score(lr) + 0.15 < score(tb) ? lr : tb;
}
