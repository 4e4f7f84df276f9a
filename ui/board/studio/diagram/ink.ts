// Drawing a laid-out scene as a hand-drawn SVG (rough.js) and exporting it as
// SVG, PNG and Excalidraw JSON. The SVG is built element by element through
// the DOM API from the scene's parsed values, so no markup from an answer ever
// reaches the page. rough.js seeds are hashes of fixed texts: the same scene
// always gives the same strokes.

import type { RoughGenerator } from "roughjs/bin/generator";
import type { Options } from "roughjs/bin/core";
import { chooseInkLayout, type InkLayout, type InkScene, type Pt } from "./scene";

export const INK = "#e9e3da";
export const MUTED = "#a59a8f";
export const EDGE_INK = "#d6cdc2";
export const PAPER = "#0a0908";
export const HAND_FONT = "Caveat, 'Patrick Hand', 'Comic Sans MS', 'Segoe Print', cursive";
export const DETAIL_FONT = "'JetBrains Mono', 'SF Mono', Menlo, Consolas, monospace";

const SVG_NS = "http://www.w3.org/2000/svg";

/** FNV-1a over UTF-16 code units, folded into 1 … 2,000,000,000. */
export function inkSeed(text: string): number {
  let h = 2166136261 | 0;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return (Math.abs(h) % 2_000_000_000) + 1;
}

let roughPromise: Promise<RoughGenerator> | null = null;
/** rough.js, loaded on first drawing. */
export function loadRough(): Promise<RoughGenerator> {
  roughPromise ??= import("roughjs").then((m) => m.default.generator());
  return roughPromise;
}

function el<K extends keyof SVGElementTagNameMap>(
  doc: Document,
  tag: K,
  attrs: Record<string, string | number>,
): SVGElementTagNameMap[K] {
  const node = doc.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

function text(
  doc: Document,
  content: string,
  x: number,
  y: number,
  font: string,
  size: number,
  weight: number,
  fill: string,
  role: string,
  anchor = "middle",
): SVGTextElement {
  const t = el(doc, "text", {
    x,
    y,
    "font-family": font,
    "font-size": size,
    "font-weight": weight,
    fill,
    "text-anchor": anchor,
    "dominant-baseline": "central",
    "data-edit": role,
  });
  t.textContent = content;
  return t;
}

function roundedRectPath(x: number, y: number, w: number, h: number, r: number): string {
  const rr = Math.min(r, w / 2, h / 2);
  return (
    `M${x + rr} ${y} L${x + w - rr} ${y} Q${x + w} ${y} ${x + w} ${y + rr} L${x + w} ${y + h - rr} ` +
    `Q${x + w} ${y + h} ${x + w - rr} ${y + h} L${x + rr} ${y + h} Q${x} ${y + h} ${x} ${y + h - rr} ` +
    `L${x} ${y + rr} Q${x} ${y} ${x + rr} ${y} Z`
  );
}

function addDrawable(doc: Document, gen: RoughGenerator, g: SVGGElement, drawable: ReturnType<RoughGenerator["path"]>, dash?: string) {
  for (const p of gen.toPaths(drawable)) {
    const path = el(doc, "path", {
      d: p.d,
      stroke: p.stroke,
      "stroke-width": p.strokeWidth,
      fill: p.fill ?? "none",
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
    });
    if (dash && p.stroke !== "none") path.setAttribute("stroke-dasharray", dash);
    g.appendChild(path);
  }
}

/** The whole drawing as an SVG element of `doc`. */
export function buildInkSvg(doc: Document, gen: RoughGenerator, scene: InkScene, layout: InkLayout): SVGSVGElement {
  const { width, height } = layout;
  // XMLSerializer writes the namespace declaration itself.
  const svg = el(doc, "svg", {
    viewBox: `0 0 ${width} ${height}`,
    width,
    height,
    preserveAspectRatio: "xMidYMid meet",
  });
  const group = (fade: boolean, kind: string, key: string) => {
    const g = el(doc, "g", { "data-fade": fade ? "1" : "0", "data-kind": kind, "data-key": key });
    svg.appendChild(g);
    return g;
  };
  if (scene.title) {
    group(true, "title", "").appendChild(text(doc, scene.title, width / 2, layout.titleY, HAND_FONT, 34, 700, INK, "title"));
  }
  for (const b of layout.groups) {
    const g = group(true, "group", b.group.id);
    const opts: Options = { seed: inkSeed("g:" + b.group.id), stroke: MUTED, strokeWidth: 1.2, roughness: 1.4, bowing: 1.5 };
    addDrawable(doc, gen, g, gen.path(roundedRectPath(b.x, b.y, b.w, b.h, 18), opts), "7 7");
    g.appendChild(text(doc, b.group.label, b.x + 14, b.y + 17, HAND_FONT, 20, 500, MUTED, "group", "start"));
  }
  const reading = [...layout.shapes].sort((a, b) => a.cy - b.cy || a.cx - b.cx);
  for (const b of reading) {
    const g = group(false, "shape", b.shape.id);
    const opts: Options = {
      seed: inkSeed("s:" + b.shape.id),
      stroke: INK,
      strokeWidth: 1.6,
      roughness: 1.1,
      bowing: 1.2,
      fill: "rgba(233,227,218,0.035)",
      fillStyle: "solid",
    };
    const d =
      b.shape.kind === "ellipse"
        ? gen.ellipse(b.cx, b.cy, b.w, b.h, opts)
        : b.shape.kind === "diamond"
          ? gen.polygon(
              [
                [b.cx, b.y],
                [b.x + b.w, b.cy],
                [b.cx, b.y + b.h],
                [b.x, b.cy],
              ],
              opts,
            )
          : gen.path(roundedRectPath(b.x, b.y, b.w, b.h, 14), { ...opts, roughness: 0.9 });
    addDrawable(doc, gen, g, d);
    g.appendChild(text(doc, b.shape.label, b.cx, b.shape.sub ? b.cy - 9 : b.cy + 1, HAND_FONT, 23, 700, INK, "label"));
    if (b.shape.sub) g.appendChild(text(doc, b.shape.sub, b.cx, b.cy + 14, DETAIL_FONT, 10.5, 400, MUTED, "sub"));
  }
  for (const e of layout.edges) {
    const g = group(false, "edge", String(e.idx));
    const seed = inkSeed(`e:${e.edge.from}>${e.edge.to}:${e.idx}`);
    const curve = `M${e.p0.x} ${e.p0.y} Q${e.c.x} ${e.c.y} ${e.p1.x} ${e.p1.y}`;
    addDrawable(doc, gen, g, gen.path(curve, { seed, stroke: EDGE_INK, strokeWidth: 1.4, roughness: 0.9, bowing: 0.6 }));
    const ang = Math.atan2(e.p1.y - e.c.y, e.p1.x - e.c.x);
    const tip = (a: number): [number, number] => [e.p1.x - 13 * Math.cos(a), e.p1.y - 13 * Math.sin(a)];
    addDrawable(
      doc,
      gen,
      g,
      gen.linearPath([tip(ang - 0.45), [e.p1.x, e.p1.y], tip(ang + 0.45)], {
        seed: seed + 1,
        stroke: EDGE_INK,
        strokeWidth: 1.4,
        roughness: 0.6,
      }),
    );
    if (e.edge.label) {
      const w = e.edge.label.length * 8 + 14;
      g.appendChild(el(doc, "rect", { x: e.mid.x - w / 2, y: e.mid.y - 12, width: w, height: 24, rx: 8, fill: PAPER, "fill-opacity": 0.88 }));
      g.appendChild(text(doc, e.edge.label, e.mid.x, e.mid.y, HAND_FONT, 18, 500, EDGE_INK, "edge"));
    }
  }
  return svg;
}

/** Replays the draw-in: strokes run out element by element, texts fade in. Answers a stop function. */
export function animateInk(svg: SVGSVGElement, schedule: (fn: () => void, ms: number) => unknown, cancel: (h: unknown) => void): () => void {
  const groups = [...svg.querySelectorAll<SVGGElement>(":scope > g")];
  const touched: Array<SVGElement> = [];
  for (const g of groups) {
    const fade = g.dataset.fade === "1";
    for (const p of g.querySelectorAll<SVGPathElement>("path")) {
      touched.push(p);
      if (fade) p.style.opacity = "0";
      else {
        let len = 1000;
        try {
          const l = p.getTotalLength?.();
          if (typeof l === "number" && Number.isFinite(l)) len = Math.ceil(l) + 2;
        } catch {
          /* not measurable here */
        }
        p.style.strokeDasharray = `${len}`;
        p.style.strokeDashoffset = `${len}`;
        if (p.getAttribute("fill") !== "none") p.style.fillOpacity = "0";
      }
    }
    for (const t of g.querySelectorAll<SVGElement>("text, rect")) {
      touched.push(t);
      t.style.opacity = "0";
    }
  }
  const clear = () => {
    for (const t of touched) t.removeAttribute("style");
  };
  const handles: unknown[] = [];
  handles.push(
    schedule(() => {
      groups.forEach((g, i) => {
        const at = i * 140;
        for (const p of g.querySelectorAll<SVGPathElement>("path")) {
          p.style.transition = `stroke-dashoffset 520ms ease-out ${at}ms, opacity 400ms ${at}ms, fill-opacity 300ms ${at + 312}ms`;
          p.style.strokeDashoffset = "0";
          p.style.opacity = "1";
          p.style.fillOpacity = "1";
        }
        for (const t of g.querySelectorAll<SVGElement>("text, rect")) {
          t.style.transition = `opacity 350ms ${at + 260}ms`;
          t.style.opacity = "";
        }
      });
    }, 16),
  );
  handles.push(schedule(clear, groups.length * 140 + 520 + 400));
  return () => {
    handles.forEach(cancel);
    clear();
  };
}

// ---------------------------------------------------------------- fonts

// The bundled hand-writing face as a style sheet; its url()s point at our own
// assets. Exports carry it with every font file inlined as a data: URL.
import fontCss from "../../../app/fonts.css?inline";

function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(blob);
  });
}

export type FetchLike = (url: string) => Promise<{ ok: boolean; status?: number; blob(): Promise<Blob> }>;

/**
 * `css` with every url() that is not already a data: URL replaced by the
 * file's content as a data: URL; relative addresses resolve against `base`.
 * Throws when a file cannot be fetched.
 */
export async function inlineCssUrls(css: string, base: string, fetchFn: FetchLike): Promise<string> {
  const re = /url\(\s*(['"]?)([^'")]+)\1\s*\)/g;
  const addresses = new Set<string>();
  for (const m of css.matchAll(re)) if (!/^data:/i.test(m[2]!.trim())) addresses.add(m[2]!.trim());
  const inlined = new Map<string, string>();
  for (const address of addresses) {
    const resolved = new URL(address, base).href;
    const res = await fetchFn(resolved);
    if (!res.ok) throw new Error(`font ${resolved}: HTTP ${res.status ?? "error"}`);
    inlined.set(address, await blobToDataUrl(await res.blob()));
  }
  return css.replace(re, (whole, _q: string, address: string) => {
    const data = inlined.get(address.trim());
    return data ? `url("${data}")` : whole;
  });
}

let fontCssPromise: Promise<string> | null = null;
/** The hand font's CSS with its files inlined, made once per page; "" (and retried next time) on failure. */
export function embeddedFontCss(
  fetchFn: FetchLike = (u) => fetch(u),
  base: string = document.baseURI,
  css: string = fontCss,
): Promise<string> {
  fontCssPromise ??= inlineCssUrls(css, base, fetchFn).catch(() => {
    fontCssPromise = null;
    return "";
  });
  return fontCssPromise;
}

export function resetEmbeddedFontCss(): void {
  fontCssPromise = null;
}

// ---------------------------------------------------------------- exports

export interface SvgExport {
  svg: string;
  width: number;
  height: number;
}

/** A standalone copy of the drawn SVG: paper background, no animation leftovers, fonts inlined. */
export async function inkSvgExport(drawn: SVGSVGElement, fontCss?: string): Promise<SvgExport> {
  const copy = drawn.cloneNode(true) as SVGSVGElement;
  copy.querySelectorAll("foreignObject, [data-edit-field]").forEach((n) => n.remove());
  copy.removeAttribute("class");
  copy.querySelectorAll("[style]").forEach((n) => n.removeAttribute("style"));
  copy.removeAttribute("style");
  const vb = (copy.getAttribute("viewBox") ?? "").split(/[\s,]+/).map(Number);
  const [width, height] = vb.length === 4 && vb[2]! > 0 && vb[3]! > 0 ? [vb[2]!, vb[3]!] : [800, 600];
  copy.setAttribute("width", String(width));
  copy.setAttribute("height", String(height));
  const doc = copy.ownerDocument;
  const paper = el(doc, "rect", { x: 0, y: 0, width, height, fill: PAPER });
  copy.insertBefore(paper, copy.firstChild);
  const css = fontCss ?? (await embeddedFontCss());
  if (css) {
    const style = el(doc, "style", {});
    style.textContent = css;
    copy.insertBefore(style, copy.firstChild);
  }
  return { svg: new XMLSerializer().serializeToString(copy), width, height };
}

/** Draws an SVG text onto a canvas of twice its size over `background` and encodes PNG. */
export async function svgTextToPng(svg: string, width: number, height: number, background: string, scale = 2): Promise<Blob> {
  const img = new Image();
  const loaded = new Promise<void>((resolve, reject) => {
    img.onload = () => resolve();
    img.onerror = () => reject(new Error("PNG export failed"));
  });
  img.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
  await loaded;
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil(width * scale);
  canvas.height = Math.ceil(height * scale);
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("PNG export failed");
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("PNG export failed");
  return blob;
}

export async function inkToPng(drawn: SVGSVGElement, scale = 2): Promise<Blob> {
  const { svg, width, height } = await inkSvgExport(drawn);
  return svgTextToPng(svg, width, height, PAPER, scale);
}

/** The size of a rendered mermaid SVG and the SVG text with that size set and its style dropped. */
export function sizedSvg(svgText: string): SvgExport {
  const doc = new DOMParser().parseFromString(svgText, "image/svg+xml");
  const root = doc.documentElement;
  const vb = (root.getAttribute("viewBox") ?? "").split(/[\s,]+/).filter(Boolean).map(Number);
  let width = 800;
  let height = 600;
  if (vb.length === 4 && vb[2]! > 0 && vb[3]! > 0) [width, height] = [vb[2]!, vb[3]!];
  else {
    const w = Number(root.getAttribute("width"));
    const h = Number(root.getAttribute("height"));
    if (w > 0 && h > 0) [width, height] = [w, h];
  }
  root.setAttribute("width", String(width));
  root.setAttribute("height", String(height));
  root.removeAttribute("style");
  return { svg: new XMLSerializer().serializeToString(root), width, height };
}

export async function mermaidSvgToPng(svgText: string): Promise<Blob> {
  const { svg, width, height } = sizedSvg(svgText);
  return svgTextToPng(svg, width, height, "#14110f");
}

// ---------------------------------------------------------------- Excalidraw

/** The scene as an Excalidraw file. */
export function excalidrawJson(scene: InkScene, now: number = Date.now()): string {
  const layout = chooseInkLayout(scene);
  const elements: Array<Record<string, unknown>> = [];
  const base = (id: string, type: string, x: number, y: number, width: number, height: number) => {
    const seed = inkSeed(id);
    return {
      id,
      type,
      x,
      y,
      width,
      height,
      angle: 0,
      strokeColor: "#1e1e1e",
      backgroundColor: "transparent",
      fillStyle: "solid",
      strokeWidth: 2,
      strokeStyle: "solid",
      roughness: 1,
      opacity: 100,
      groupIds: [],
      frameId: null,
      roundness: null as unknown,
      seed,
      version: 1,
      versionNonce: (seed * 7) % 2_000_000_000,
      isDeleted: false,
      boundElements: null as unknown,
      updated: now,
      link: null,
      locked: false,
    };
  };
  const textEl = (id: string, t: string, x: number, y: number, w: number, h: number, fontSize: number) => ({
    ...base(id, "text", x, y, w, h),
    text: t,
    originalText: t,
    fontSize,
    fontFamily: 1,
    textAlign: "center",
    verticalAlign: "middle",
    containerId: null as string | null,
    lineHeight: 1.25,
    autoResize: true,
    strokeWidth: 1,
  });
  if (scene.title) {
    const n = scene.title.length;
    elements.push({ ...textEl("title", scene.title, layout.width / 2 - 8 * n, layout.titleY - 18, 16 * n, 36, 28), textAlign: "left" });
  }
  for (const g of layout.groups) {
    const id = "grp-" + g.group.id;
    elements.push({ ...base(id, "rectangle", g.x, g.y, g.w, g.h), strokeStyle: "dashed", strokeColor: "#868e96", strokeWidth: 1, roundness: { type: 3 } });
    const n = g.group.label.length;
    elements.push({
      ...textEl(id + "-label", g.group.label, g.x + 10, g.y + 6, 10 * n + 10, 25, 20),
      textAlign: "left",
      verticalAlign: "top",
      strokeColor: "#868e96",
    });
  }
  const shapeEl = new Map<string, Record<string, unknown>>();
  for (const b of layout.shapes) {
    const id = "shape-" + b.shape.id;
    const type = b.shape.kind === "rect" ? "rectangle" : b.shape.kind;
    const shape: Record<string, unknown> = { ...base(id, type, b.x, b.y, b.w, b.h), roundness: { type: type === "rectangle" ? 3 : 2 } };
    shape.boundElements = [{ type: "text", id: id + "-text" }];
    shapeEl.set(b.shape.id, shape);
    elements.push(shape);
    const lines = b.shape.sub ? 2 : 1;
    const t = b.shape.sub ? `${b.shape.label}\n${b.shape.sub}` : b.shape.label;
    elements.push({ ...textEl(id + "-text", t, b.cx - b.w / 2 + 8, b.cy - 12.5 * lines, b.w - 16, 25 * lines, 20), containerId: id });
  }
  for (const e of layout.edges) {
    const id = "arrow-" + e.idx;
    const rel = (p: Pt) => [p.x - e.p0.x, p.y - e.p0.y];
    const points = [[0, 0], rel(e.mid), rel(e.p1)];
    const xs = points.map((p) => p[0]!);
    const ys = points.map((p) => p[1]!);
    const from = shapeEl.get(e.edge.from)!;
    const to = shapeEl.get(e.edge.to)!;
    const arrow: Record<string, unknown> = {
      ...base(id, "arrow", e.p0.x, e.p0.y, Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)),
      points,
      lastCommittedPoint: null,
      roundness: { type: 2 },
      startArrowhead: null,
      endArrowhead: "arrow",
      elbowed: false,
      startBinding: { elementId: from.id, focus: 0, gap: 4 },
      endBinding: { elementId: to.id, focus: 0, gap: 6 },
    };
    (from.boundElements as unknown[]).push({ type: "arrow", id });
    if (to !== from) (to.boundElements as unknown[]).push({ type: "arrow", id });
    elements.push(arrow);
    if (e.edge.label) {
      const w = 9 * e.edge.label.length + 8;
      arrow.boundElements = [{ type: "text", id: id + "-label" }];
      elements.push({ ...textEl(id + "-label", e.edge.label, e.mid.x - w / 2, e.mid.y - 10, w, 20, 16), containerId: id });
    }
  }
  return JSON.stringify(
    { type: "excalidraw", version: 2, source: "corvessa", elements, appState: { viewBackgroundColor: "#ffffff", gridSize: null }, files: {} },
    null,
    2,
  );
}
