// The drawing tools' buttons in the left rail, each with its style popover.
// A style change also restyles the selected nodes it applies to.

import { ArrowUpRight, Circle, Diamond, Eraser, Frame, Minus, MousePointer2, Pencil, Shapes, Square, Type } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useServices, useUi } from "../../../app/servicesContext";
import type { LucideLike } from "../../features/types";
import type { BoardStore } from "../../boardStore";
import { drawingStyles } from "./store";
import {
  FILL_COLORS,
  PEN_WIDTHS,
  SHAPE_WIDTHS,
  STROKE_COLORS,
  TEXT_SIZES,
  type PenStyle,
  type ShapeKind,
  type ShapeStyle,
  type TextStyle,
} from "./styles";

type PopTool = "shape" | "pen" | "text";

export const DRAW_TOOLS: { id: string; icon: LucideLike; label: string; pop?: PopTool }[] = [
  { id: "select", icon: MousePointer2, label: "Select (Esc)" },
  { id: "shape", icon: Shapes, label: "Shapes", pop: "shape" },
  { id: "pen", icon: Pencil, label: "Pen", pop: "pen" },
  { id: "text", icon: Type, label: "Text", pop: "text" },
  { id: "eraser", icon: Eraser, label: "Eraser" },
];

const KINDS: { kind: ShapeKind; icon: LucideLike; label: string }[] = [
  { kind: "rect", icon: Square, label: "Rectangle" },
  { kind: "ellipse", icon: Circle, label: "Ellipse" },
  { kind: "diamond", icon: Diamond, label: "Diamond" },
  { kind: "line", icon: Minus, label: "Line" },
  { kind: "arrow", icon: ArrowUpRight, label: "Arrow" },
  { kind: "frame", icon: Frame, label: "Frame" },
];

/** Applies a style change to the selected nodes of one type in the shown workspace. */
export function restyleSelected(board: BoardStore, type: string, patch: Record<string, unknown>): void {
  if (Object.keys(patch).length === 0) return;
  const s = board.getState();
  for (const n of s.ws()?.nodes ?? []) if (n.selected && n.type === type) s.updateNodeData(n.id, patch);
}

export function DrawToolButtons() {
  const { ui, board } = useServices();
  const tool = useUi((s) => s.tool);
  const [pop, setPop] = useState<PopTool | null>(null);
  const col = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (tool === "select") setPop(null);
  }, [tool]);
  useEffect(() => {
    if (!pop) return;
    const onDown = (e: PointerEvent) => {
      if (col.current && e.target instanceof Node && col.current.contains(e.target)) return;
      setPop(null);
    };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [pop]);

  const setShape = (patch: Partial<ShapeStyle>) => {
    drawingStyles.getState().setShape(patch);
    const { kind: _kind, ...rest } = patch;
    restyleSelected(board, "shape", rest);
  };
  const setPen = (patch: Partial<PenStyle>) => {
    drawingStyles.getState().setPen(patch);
    restyleSelected(board, "ink", patch);
  };
  const setText = (patch: Partial<TextStyle>) => {
    drawingStyles.getState().setText(patch);
    restyleSelected(board, "text", patch);
  };

  return (
    <div className="cd-tools" ref={col}>
      {DRAW_TOOLS.map((t) => {
        const Icon = t.icon;
        return (
          <div className="cd-tool-wrap" key={t.id}>
            <button
              type="button"
              className={`rail-btn${tool === t.id ? " cd-active" : ""}`}
              title={t.label}
              aria-label={t.label}
              data-tool={t.id}
              onClick={() => {
                ui.getState().setTool(t.id);
                setPop(t.pop ? (pop === t.pop ? null : t.pop) : null);
              }}
            >
              <Icon size={16} strokeWidth={1.8} />
            </button>
            {t.pop && pop === t.pop && (
              <div className="cd-pop panel" onPointerDown={(e) => e.stopPropagation()}>
                <div className="cd-pop-title">{t.label}</div>
                {t.pop === "shape" && <ShapePanel set={setShape} />}
                {t.pop === "pen" && <PenPanel set={setPen} />}
                {t.pop === "text" && <TextPanel set={setText} />}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}

function Row({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <div className="cd-row">
      <div className="cd-row-label">{label}</div>
      {children}
    </div>
  );
}

function Swatches({ colors, value, custom, onPick }: { colors: string[]; value: string; custom: boolean; onPick(c: string): void }) {
  const inPalette = colors.includes(value);
  return (
    <div className="cd-swatches">
      {colors.map((c) => (
        <button
          type="button"
          key={c}
          className={`cd-sw${c === value ? " on" : ""}${c === "none" ? " none" : ""}`}
          title={c === "none" ? "No fill" : c}
          style={c === "none" ? undefined : { background: c }}
          onClick={() => onPick(c)}
        />
      ))}
      {custom && (
        <label className={`cd-sw custom${inPalette ? "" : " on"}`} title="Custom color" style={inPalette ? undefined : { background: value }}>
          <input type="color" value={value.startsWith("#") ? value : "#ffffff"} onChange={(e) => onPick(e.target.value)} />
        </label>
      )}
    </div>
  );
}

function Seg<T>({ items, value, onPick }: { items: { value: T; label: ReactNode; title?: string }[]; value: T; onPick(v: T): void }) {
  return (
    <div className="cd-seg">
      {items.map((it, k) => (
        <button type="button" key={k} className={it.value === value ? "on" : ""} title={it.title} onClick={() => onPick(it.value)}>
          {it.label}
        </button>
      ))}
    </div>
  );
}

function ShapePanel({ set }: { set(p: Partial<ShapeStyle>): void }) {
  const s = drawingStyles((st) => st.shape);
  return (
    <>
      <div className="cd-kinds">
        {KINDS.map((k) => {
          const Icon = k.icon;
          return (
            <button type="button" key={k.kind} className={`cd-kind${s.kind === k.kind ? " on" : ""}`} title={k.label} aria-label={k.label} onClick={() => set({ kind: k.kind })}>
              <Icon size={15} />
            </button>
          );
        })}
      </div>
      <Row label="Stroke">
        <Swatches colors={STROKE_COLORS} value={s.stroke} custom onPick={(c) => set({ stroke: c })} />
      </Row>
      <Row label="Fill">
        <Swatches colors={FILL_COLORS} value={s.fill} custom onPick={(c) => set({ fill: c })} />
      </Row>
      <Row label="Stroke width">
        <Seg
          items={SHAPE_WIDTHS.map((w) => ({ value: w.value, title: w.label, label: <span className="cd-bar" style={{ height: Math.max(1, 0.8 * w.value) }} /> }))}
          value={s.strokeWidth}
          onPick={(v) => set({ strokeWidth: v })}
        />
      </Row>
      <Row label="Stroke style">
        <Seg
          items={(["solid", "dashed", "dotted"] as const).map((d) => ({
            value: d,
            title: d,
            label: (
              <svg width="26" height="6">
                <line x1="2" y1="3" x2="24" y2="3" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeDasharray={d === "dashed" ? "6 4" : d === "dotted" ? "0.1 4" : undefined} />
              </svg>
            ),
          }))}
          value={s.dash}
          onPick={(v) => set({ dash: v })}
        />
      </Row>
      <Row label="Sloppiness">
        <Seg items={[{ value: 0, label: "Clean" }, { value: 1, label: "Sketch" }, { value: 2, label: "Rough" }]} value={s.roughness} onPick={(v) => set({ roughness: v })} />
      </Row>
      <Row label="Edges">
        <Seg items={[{ value: false, label: "Sharp" }, { value: true, label: "Round" }]} value={s.rounded} onPick={(v) => set({ rounded: v })} />
      </Row>
      <Row label={`Opacity ${Math.round(s.opacity * 100)} %`}>
        <input
          type="range"
          className="cd-range"
          min={10}
          max={100}
          step={5}
          value={Math.round(s.opacity * 100)}
          onChange={(e) => set({ opacity: Number(e.target.value) / 100 })}
        />
      </Row>
    </>
  );
}

function PenPanel({ set }: { set(p: Partial<PenStyle>): void }) {
  const s = drawingStyles((st) => st.pen);
  return (
    <>
      <Row label="Color">
        <Swatches colors={STROKE_COLORS} value={s.color} custom onPick={(c) => set({ color: c })} />
      </Row>
      <Row label="Width">
        <Seg
          items={PEN_WIDTHS.map((w) => ({ value: w, title: `${w}px`, label: <span className="cd-dotsz" style={{ width: w + 2, height: w + 2 }} /> }))}
          value={s.width}
          onPick={(v) => set({ width: v })}
        />
      </Row>
    </>
  );
}

function TextPanel({ set }: { set(p: Partial<TextStyle>): void }) {
  const s = drawingStyles((st) => st.text);
  return (
    <>
      <Row label="Color">
        <Swatches colors={STROKE_COLORS} value={s.color} custom onPick={(c) => set({ color: c })} />
      </Row>
      <Row label="Size">
        <Seg items={TEXT_SIZES.map((t) => ({ value: t.value, label: t.label }))} value={s.size} onPick={(v) => set({ size: v })} />
      </Row>
      <div className="cd-hint">Click the board to type. Double-click text to edit.</div>
    </>
  );
}
