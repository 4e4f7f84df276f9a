// The current drawing styles (shape, pen, text), their palettes, and the
// checks every stored style and every drawn node's data pass before they are
// used: a value of the wrong type or out of range reads as the default, so a
// damaged board or a hand-edited local storage entry never breaks the render.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { KeyValueStorage } from "../../uiStore";

export const STYLES_KEY = "rill-harbor.drawStyles";

export const SHAPE_KINDS = ["rect", "ellipse", "diamond", "line", "arrow", "frame"] as const;
export type ShapeKind = (typeof SHAPE_KINDS)[number];
export const DASHES = ["solid", "dashed", "dotted"] as const;
export type Dash = (typeof DASHES)[number];

export interface ShapeStyle {
  kind: ShapeKind;
  stroke: string;
  fill: string;
  strokeWidth: number;
  dash: Dash;
  roughness: number;
  rounded: boolean;
  opacity: number;
}
export interface PenStyle {
  color: string;
  width: number;
}
export interface TextStyle {
  color: string;
  size: number;
}

export const DEFAULT_SHAPE: ShapeStyle = {
  kind: "rect",
  stroke: "#ece5de",
  fill: "none",
  strokeWidth: 3,
  dash: "solid",
  roughness: 1,
  rounded: true,
  opacity: 1,
};
export const DEFAULT_PEN: PenStyle = { color: "#f97316", width: 3 };
export const DEFAULT_TEXT: TextStyle = { color: "#ece5de", size: 28 };

export const STROKE_COLORS = ["#ece5de", "#f97316", "#facc15", "#4ade80", "#60a5fa", "#a78bfa", "#f472b6", "#f87171", "#6b6058"];
export const FILL_COLORS = ["none", "#3a2a10", "#3b1f0e", "#1c2a1c", "#172338", "#2a1f3a", "#3a1820", "#2e2722", "#ece5de"];
export const SHAPE_WIDTHS: { value: number; label: string }[] = [
  { value: 1.5, label: "Thin" },
  { value: 3, label: "Bold" },
  { value: 5, label: "Extra bold" },
];
export const PEN_WIDTHS = [2, 3, 5, 8, 12];
export const TEXT_SIZES: { value: number; label: string }[] = [
  { value: 18, label: "S" },
  { value: 28, label: "M" },
  { value: 44, label: "L" },
  { value: 72, label: "XL" },
];

export const TEXT_MIN = 10;
export const TEXT_MAX = 160;
export const SEED_MAX = 2 ** 31;

// ---- field checks -------------------------------------------------------

type Raw = Record<string, unknown>;

const isRecord = (v: unknown): v is Raw => typeof v === "object" && v !== null && !Array.isArray(v);

// Colours go into SVG attributes and CSS: hex, rgb/hsl notations and plain names only.
const COLOR_RE = /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla)\([0-9.,%\s]+\)|[a-z]{3,20})$/i;

export function colorOr(v: unknown, fallback: string): string {
  return typeof v === "string" && COLOR_RE.test(v.trim()) ? v.trim() : fallback;
}

export function numberIn(v: unknown, min: number, max: number, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) && v >= min && v <= max ? v : fallback;
}

function oneOf<T extends string | number>(v: unknown, allowed: readonly T[], fallback: T): T {
  return (allowed as readonly unknown[]).includes(v) ? (v as T) : fallback;
}

const boolOr = (v: unknown, fallback: boolean): boolean => (typeof v === "boolean" ? v : fallback);

/** The shape style fields of a stored record, each checked. */
export function checkShapeStyle(raw: unknown, base: ShapeStyle = DEFAULT_SHAPE): ShapeStyle {
  const r = isRecord(raw) ? raw : {};
  return {
    kind: oneOf(r.kind, SHAPE_KINDS, base.kind),
    stroke: colorOr(r.stroke, base.stroke),
    fill: colorOr(r.fill, base.fill),
    strokeWidth: numberIn(r.strokeWidth, 0.5, 40, base.strokeWidth),
    dash: oneOf(r.dash, DASHES, base.dash),
    roughness: oneOf(r.roughness, [0, 1, 2], base.roughness),
    rounded: boolOr(r.rounded, base.rounded),
    opacity: numberIn(r.opacity, 0.1, 1, base.opacity),
  };
}

export function checkPenStyle(raw: unknown, base: PenStyle = DEFAULT_PEN): PenStyle {
  const r = isRecord(raw) ? raw : {};
  return { color: colorOr(r.color, base.color), width: numberIn(r.width, 0.5, 60, base.width) };
}

export function checkTextStyle(raw: unknown, base: TextStyle = DEFAULT_TEXT): TextStyle {
  const r = isRecord(raw) ? raw : {};
  return { color: colorOr(r.color, base.color), size: numberIn(r.size, TEXT_MIN, TEXT_MAX, base.size) };
}

// ---- drawn node data ------------------------------------------------------

export interface ShapeData extends Omit<ShapeStyle, "kind"> {
  shape: ShapeKind;
  seed: number;
  text: string;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface InkData {
  points: [number, number][];
  color: string;
  width: number;
  w0: number;
  h0: number;
}

export interface TextData {
  text: string;
  size: number;
  color: string;
}

const frac = (v: unknown, fallback: number) => numberIn(v, 0, 1, fallback);

/** A shape node's data as it is drawn: every field checked, the defaults where one is bad. */
export function shapeDataOf(raw: unknown): ShapeData {
  const r = isRecord(raw) ? raw : {};
  const { kind, ...style } = checkShapeStyle({ ...r, kind: r.shape });
  const seed = typeof r.seed === "number" && Number.isInteger(r.seed) && r.seed >= 1 && r.seed <= SEED_MAX ? r.seed : 1;
  return {
    shape: kind,
    ...style,
    seed,
    text: typeof r.text === "string" ? r.text : "",
    x1: frac(r.x1, 0),
    y1: frac(r.y1, 0),
    x2: frac(r.x2, 1),
    y2: frac(r.y2, 1),
  };
}

const isPoint = (p: unknown): p is [number, number] =>
  Array.isArray(p) && p.length >= 2 && Number.isFinite(p[0]) && Number.isFinite(p[1]);

export function inkDataOf(raw: unknown): InkData {
  const r = isRecord(raw) ? raw : {};
  const points = Array.isArray(r.points) ? r.points.filter(isPoint).map((p) => [p[0], p[1]] as [number, number]) : [];
  return {
    points,
    color: colorOr(r.color, DEFAULT_PEN.color),
    width: numberIn(r.width, 0.5, 60, DEFAULT_PEN.width),
    w0: numberIn(r.w0, 0.001, 1e6, 1),
    h0: numberIn(r.h0, 0.001, 1e6, 1),
  };
}

export function textDataOf(raw: unknown): TextData {
  const r = isRecord(raw) ? raw : {};
  return {
    text: typeof r.text === "string" ? r.text : "",
    size: numberIn(r.size, TEXT_MIN, TEXT_MAX, DEFAULT_TEXT.size),
    color: colorOr(r.color, DEFAULT_TEXT.color),
  };
}

// ---- the store ------------------------------------------------------------

export interface DrawingStyleState {
  shape: ShapeStyle;
  pen: PenStyle;
  text: TextStyle;
  pendingEdit: string | null;
  setShape(patch: Partial<ShapeStyle>): void;
  setPen(patch: Partial<PenStyle>): void;
  setText(patch: Partial<TextStyle>): void;
  setPendingEdit(id: string | null): void;
}

export type DrawingStyleStore = UseBoundStore<StoreApi<DrawingStyleState>>;

/** The stored styles, each field checked against its default. */
export function loadStyles(storage: KeyValueStorage | null): Pick<DrawingStyleState, "shape" | "pen" | "text"> {
  let raw: unknown = {};
  try {
    const text = storage?.getItem(STYLES_KEY);
    if (text) raw = JSON.parse(text);
  } catch {
    raw = {};
  }
  const r = isRecord(raw) ? raw : {};
  return { shape: checkShapeStyle(r.shape), pen: checkPenStyle(r.pen), text: checkTextStyle(r.text) };
}

export function createDrawingStyleStore(storage: KeyValueStorage | null): DrawingStyleStore {
  return create<DrawingStyleState>()((set, get) => {
    const save = () => {
      const { shape, pen, text } = get();
      try {
        storage?.setItem(STYLES_KEY, JSON.stringify({ shape, pen, text }));
      } catch {
        // A full or unavailable storage only loses the styles for the next start.
      }
    };
    return {
      ...loadStyles(storage),
      pendingEdit: null,
      setShape: (patch) => {
        set({ shape: checkShapeStyle(patch, get().shape) });
        save();
      },
      setPen: (patch) => {
        set({ pen: checkPenStyle(patch, get().pen) });
        save();
      },
      setText: (patch) => {
        set({ text: checkTextStyle(patch, get().text) });
        save();
      },
      setPendingEdit: (id) => set({ pendingEdit: id }),
    };
  });
}
