// The links between the notes of a vault (folder index notes, wiki links and
// relative Markdown links) and the force layout that places them.

import { markdownFileLinks, resolveRelativePath, wikiLinkTargets } from "./render";
import { folderOf } from "./vault";

/** An unordered pair of indices into the note list, in the orientation first found. */
export type Link = [number, number];

export const SCAN_CAP = 1500;
export const SCAN_BATCH = 40;

export function isIndexNote(path: string): boolean {
  const base = (path.split("/").pop() ?? "").toLowerCase();
  return /^(readme|index)\.(md|markdown)$/.test(base);
}

export interface LinkGraphDeps {
  readText(path: string): Promise<string>;
  /** Maps a wiki target to a path (the studio's resolver). */
  resolveWiki(target: string): string;
  /** Asked between batches; true stops the scan. */
  cancelled?(): boolean;
}

export async function buildLinkGraph(notes: readonly string[], deps: LinkGraphDeps): Promise<Link[]> {
  const exact = new Map<string, number>();
  const lower = new Map<string, number>();
  notes.forEach((p, i) => {
    if (!exact.has(p)) exact.set(p, i);
    const l = p.toLowerCase();
    if (!lower.has(l)) lower.set(l, i);
  });
  const find = (p: string) => exact.get(p) ?? lower.get(p.toLowerCase());
  const links: Link[] = [];
  const seen = new Set<string>();
  const add = (a: number | undefined, b: number | undefined) => {
    if (a === undefined || b === undefined || a === b) return;
    const key = a < b ? `${a}:${b}` : `${b}:${a}`;
    if (seen.has(key)) return;
    seen.add(key);
    links.push([a, b]);
  };

  const byFolder = new Map<string, number[]>();
  notes.forEach((p, i) => {
    const f = folderOf(p);
    const list = byFolder.get(f);
    if (list) list.push(i);
    else byFolder.set(f, [i]);
  });
  notes.forEach((p, i) => {
    if (!isIndexNote(p)) return;
    const folder = folderOf(p);
    for (const j of byFolder.get(folder) ?? []) add(i, j);
    for (const [sub, members] of byFolder) {
      if (sub === folder || folderOf(sub) !== folder) continue;
      const index = members.find((j) => isIndexNote(notes[j]!));
      add(i, index);
    }
  });

  const scanned = notes.slice(0, SCAN_CAP);
  for (let start = 0; start < scanned.length; start += SCAN_BATCH) {
    if (deps.cancelled?.()) return links;
    const batch = scanned.slice(start, start + SCAN_BATCH);
    const texts = await Promise.all(batch.map((p) => deps.readText(p).catch(() => "")));
    texts.forEach((text, k) => {
      const i = start + k;
      const folder = folderOf(notes[i]!);
      for (const target of wikiLinkTargets(text)) add(i, find(deps.resolveWiki(target)));
      for (const dest of markdownFileLinks(text)) add(i, find(resolveRelativePath(folder, dest)));
    });
  }
  return links;
}

/** The force layout's state for one note list and its links. */
export interface Simulation {
  notes: string[];
  links: Link[];
  x: Float32Array;
  y: Float32Array;
  vx: Float32Array;
  vy: Float32Array;
  pinned: Uint8Array;
  degree: Uint16Array;
  adjacency: number[][];
  alpha: number;
}

export function dotRadius(degree: number): number {
  return 3 + Math.min(Math.sqrt(degree) * 1.6, 9);
}

/** A fresh layout; notes shown before keep their places, new ones start on a sunflower spiral. */
export function createSimulation(
  notes: readonly string[],
  links: readonly Link[],
  previous?: Map<string, { x: number; y: number }>,
): Simulation {
  const n = notes.length;
  const sim: Simulation = {
    notes: [...notes],
    links: links.filter(([a, b]) => a < n && b < n),
    x: new Float32Array(n),
    y: new Float32Array(n),
    vx: new Float32Array(n),
    vy: new Float32Array(n),
    pinned: new Uint8Array(n),
    degree: new Uint16Array(n),
    adjacency: Array.from({ length: n }, () => []),
    alpha: 1,
  };
  for (let i = 0; i < n; i++) {
    const kept = previous?.get(notes[i]!);
    if (kept) {
      sim.x[i] = kept.x;
      sim.y[i] = kept.y;
      continue;
    }
    const r = 10 * Math.sqrt(n + 1) * Math.sqrt((i + 0.5) / Math.max(n, 1));
    const a = i * 2.39996;
    sim.x[i] = r * Math.cos(a);
    sim.y[i] = r * Math.sin(a);
  }
  for (const [a, b] of sim.links) {
    sim.degree[a]!++;
    sim.degree[b]!++;
    sim.adjacency[a]!.push(b);
    sim.adjacency[b]!.push(a);
  }
  return sim;
}

/** Where every note stands, to seed the next layout. */
export function positionsOf(sim: Simulation): Map<string, { x: number; y: number }> {
  const out = new Map<string, { x: number; y: number }>();
  sim.notes.forEach((p, i) => out.set(p, { x: sim.x[i]!, y: sim.y[i]! }));
  return out;
}

const CELL = 60;
const cellKey = (cx: number, cy: number) => (cx + 5000) * 10000 + (cy + 5000);

export function isAwake(sim: Simulation): boolean {
  return sim.alpha > 0.004 || sim.pinned.some((p) => p === 1);
}

/** One step of the layout: local repulsion, springs, a pull to the centre, cooling. */
export function step(sim: Simulation, random: () => number = Math.random): void {
  const { x, y, vx, vy, alpha } = sim;
  const n = sim.notes.length;
  const grid = new Map<number, number[]>();
  for (let i = 0; i < n; i++) {
    const k = cellKey(Math.floor(x[i]! / CELL), Math.floor(y[i]! / CELL));
    const cell = grid.get(k);
    if (cell) cell.push(i);
    else grid.set(k, [i]);
  }
  for (let i = 0; i < n; i++) {
    const cx = Math.floor(x[i]! / CELL);
    const cy = Math.floor(y[i]! / CELL);
    for (let gx = cx - 2; gx <= cx + 2; gx++) {
      for (let gy = cy - 2; gy <= cy + 2; gy++) {
        const cell = grid.get(cellKey(gx, gy));
        if (!cell) continue;
        for (const j of cell) {
          if (j <= i) continue;
          let dx = x[i]! - x[j]!;
          let dy = y[i]! - y[j]!;
          let q = dx * dx + dy * dy;
          if (q > 14_400) continue;
          if (q < 0.01) {
            dx = random() - 0.5;
            dy = random() - 0.5;
            q = 0.25;
          }
          const f = (900 * alpha) / q;
          vx[i]! += dx * f * 0.05;
          vy[i]! += dy * f * 0.05;
          vx[j]! -= dx * f * 0.05;
          vy[j]! -= dy * f * 0.05;
        }
      }
    }
  }
  for (const [a, b] of sim.links) {
    const dx = x[b]! - x[a]!;
    const dy = y[b]! - y[a]!;
    const len = Math.hypot(dx, dy) || 1;
    const c = (((len - 50) / len) * alpha * 0.12) / Math.max(1, Math.min(sim.degree[a]!, sim.degree[b]!) * 0.5);
    vx[a]! += dx * c;
    vy[a]! += dy * c;
    vx[b]! -= dx * c;
    vy[b]! -= dy * c;
  }
  const clamp = (v: number) => Math.max(-30, Math.min(30, v));
  for (let i = 0; i < n; i++) {
    if (sim.pinned[i]) {
      vx[i] = 0;
      vy[i] = 0;
      continue;
    }
    vx[i] = (vx[i]! - x[i]! * 0.004 * alpha) * 0.6;
    vy[i] = (vy[i]! - y[i]! * 0.004 * alpha) * 0.6;
    x[i]! += clamp(vx[i]!);
    y[i]! += clamp(vy[i]!);
  }
  sim.alpha += (0 - sim.alpha) * 0.0228;
}

export interface View {
  x: number;
  y: number;
  k: number;
}

/** The view that shows every note, at most at zoom 2. */
export function fitView(sim: Simulation, width: number, height: number): View {
  const n = sim.notes.length;
  if (n === 0) return { x: width / 2, y: height / 2, k: 1 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < n; i++) {
    minX = Math.min(minX, sim.x[i]!);
    maxX = Math.max(maxX, sim.x[i]!);
    minY = Math.min(minY, sim.y[i]!);
    maxY = Math.max(maxY, sim.y[i]!);
  }
  const k = Math.min(2, width / (maxX - minX + 80), height / (maxY - minY + 80));
  return { k, x: width / 2 - ((minX + maxX) / 2) * k, y: height / 2 - ((minY + maxY) / 2) * k };
}

/** Zoom by a wheel movement, keeping the point (px, py) of the canvas in place. */
export function zoomAt(view: View, deltaY: number, px: number, py: number): View {
  const k = Math.max(0.08, Math.min(6, view.k * Math.exp(-deltaY * 0.0015)));
  const wx = (px - view.x) / view.k;
  const wy = (py - view.y) / view.k;
  return { k, x: px - wx * k, y: py - wy * k };
}

/** The note under a canvas point, within 6 screen pixels of its dot. */
export function hitTest(sim: Simulation, view: View, px: number, py: number): number | null {
  const wx = (px - view.x) / view.k;
  const wy = (py - view.y) / view.k;
  let best: number | null = null;
  let bestD = 6 / view.k;
  for (let i = 0; i < sim.notes.length; i++) {
    const d = Math.hypot(sim.x[i]! - wx, sim.y[i]! - wy) - dotRadius(sim.degree[i]!);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}
