// SVG path data of drawn nodes: smooth pen strokes and the outlines of
// shapes, clean or sketched by rough.js (given as a generator once loaded).

import type { RoughGenerator } from "roughjs/bin/generator";
import type { ShapeData } from "./styles";

type Pt = [number, number];

export function smoothPath(points: readonly Pt[]): string {
  if (points.length === 0) return "";
  if (points.length < 3) {
    const a = points[0]!;
    const b = points[1] ?? a;
    return `M${a[0]} ${a[1]} L${b[0] + 0.01} ${b[1]}`;
  }
  let d = `M${points[0]![0]} ${points[0]![1]}`;
  for (let k = 1; k < points.length - 1; k++) {
    const p = points[k]!;
    const q = points[k + 1]!;
    d += ` Q${p[0]} ${p[1]} ${r2((p[0] + q[0]) / 2)} ${r2((p[1] + q[1]) / 2)}`;
  }
  const last = points[points.length - 1]!;
  return `${d} L${last[0]} ${last[1]}`;
}

const r2 = (v: number) => Math.round(v * 100) / 100;

export interface PathEntry {
  d: string;
  stroke: string;
  fill: string;
  width: number;
  dash?: string;
  hit: boolean;
}

export const isLineLike = (kind: string) => kind === "line" || kind === "arrow";

export function dashPattern(dash: string, sw: number): string | undefined {
  if (dash === "dashed") return `${r2(3 * sw)} ${r2(2.5 * sw)}`;
  if (dash === "dotted") return `0.1 ${r2(2.2 * sw)}`;
  return undefined;
}

export function arrowHead(p: Pt, q: Pt, sw: number): Pt[] {
  const th = Math.atan2(q[1] - p[1], q[0] - p[0]);
  const len = Math.hypot(q[0] - p[0], q[1] - p[1]);
  const L = Math.min(Math.max(12, 4.5 * sw), len / 2);
  return [
    [q[0] - L * Math.cos(th - 0.45), q[1] - L * Math.sin(th - 0.45)],
    q,
    [q[0] - L * Math.cos(th + 0.45), q[1] - L * Math.sin(th + 0.45)],
  ];
}

export function roundedRectPath(x: number, y: number, w: number, h: number, radius: number): string {
  const r = Math.max(0, Math.min(radius, w / 2, h / 2));
  if (r === 0) return `M${x} ${y} H${x + w} V${y + h} H${x} Z`;
  return (
    `M${x + r} ${y} H${x + w - r} Q${x + w} ${y} ${x + w} ${y + r} V${y + h - r} ` +
    `Q${x + w} ${y + h} ${x + w - r} ${y + h} H${x + r} Q${x} ${y + h} ${x} ${y + h - r} ` +
    `V${y + r} Q${x} ${y} ${x + r} ${y} Z`
  );
}

const poly = (pts: Pt[], close: boolean) => pts.map((p, i) => `${i === 0 ? "M" : "L"}${r2(p[0])} ${r2(p[1])}`).join(" ") + (close ? " Z" : "");

/** The path entries that draw a shape of width W and height H. */
export function shapePaths(data: ShapeData, W: number, H: number, rough: RoughGenerator | null): PathEntry[] {
  const sw = data.strokeWidth;
  const sketch = data.roughness !== 0;
  const i = sketch ? sw / 2 + 2 : sw / 2 + 0.5;
  const a = Math.max(1, W - 2 * i);
  const b = Math.max(1, H - 2 * i);
  const kind = data.shape;
  const f = data.fill && data.fill !== "none" && !isLineLike(kind) ? data.fill : "none";
  const dash = dashPattern(data.dash, sw);
  const r = data.rounded ? Math.min(18, a / 5, b / 5) : 0;
  const p1: Pt = [data.x1 * W, data.y1 * H];
  const p2: Pt = [data.x2 * W, data.y2 * H];
  const diamond: Pt[] = [
    [W / 2, i],
    [W - i, H / 2],
    [W / 2, H - i],
    [i, H / 2],
  ];

  if (!sketch || !rough) {
    let d: string;
    if (kind === "ellipse") d = `M${i} ${H / 2} A${a / 2} ${b / 2} 0 1 0 ${W - i} ${H / 2} A${a / 2} ${b / 2} 0 1 0 ${i} ${H / 2} Z`;
    else if (kind === "diamond") d = poly(diamond, true);
    else if (isLineLike(kind)) d = poly([p1, p2], false);
    else d = roundedRectPath(i, i, a, b, r);
    const out: PathEntry[] = [{ d, stroke: data.stroke, fill: f, width: sw, dash, hit: true }];
    if (kind === "arrow") out.push({ d: poly(arrowHead(p1, p2, sw), false), stroke: data.stroke, fill: "none", width: sw, hit: true });
    return out;
  }

  const fillWeight = Math.max(1, sw / 2);
  const opts = {
    seed: data.seed || 1,
    roughness: data.roughness,
    bowing: data.roughness,
    stroke: data.stroke,
    strokeWidth: sw,
    fill: f === "none" ? undefined : f,
    fillStyle: "hachure",
    hachureGap: Math.max(5, 3.5 * sw),
    fillWeight,
    preserveVertices: true,
  };
  const drawables =
    kind === "ellipse"
      ? [rough.ellipse(W / 2, H / 2, a, b, opts)]
      : kind === "diamond"
        ? [rough.polygon(diamond, opts)]
        : isLineLike(kind)
          ? [rough.line(p1[0], p1[1], p2[0], p2[1], opts), ...(kind === "arrow" ? [rough.linearPath(arrowHead(p1, p2, sw), opts)] : [])]
          : r > 0
            ? [rough.path(roundedRectPath(i, i, a, b, r), opts)]
            : [rough.rectangle(i, i, a, b, opts)];
  const out: PathEntry[] = [];
  for (const dr of drawables) {
    for (const set of dr.sets) {
      const d = rough.opsToPath(set, 2);
      if (set.type === "path") out.push({ d, stroke: data.stroke, fill: "none", width: sw, dash, hit: true });
      else if (set.type === "fillPath") out.push({ d, stroke: "none", fill: f, width: 0, hit: false });
      else out.push({ d, stroke: f, fill: "none", width: fillWeight, hit: false });
    }
  }
  return out;
}

let roughLoad: Promise<RoughGenerator> | null = null;
let roughGen: RoughGenerator | null = null;

/** rough.js, loaded on first use. */
export function loadRough(): Promise<RoughGenerator> {
  roughLoad ??= import("roughjs").then((m) => {
    roughGen = m.default.generator();
    return roughGen;
  });
  return roughLoad;
}

export const loadedRough = (): RoughGenerator | null => roughGen;
