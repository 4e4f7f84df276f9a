// The drawn nodes on the canvas: shapes (clean or sketched), pen strokes and
// free text labels, with an in-place label editor.

import { NodeResizer, NodeToolbar, type NodeProps } from "@xyflow/react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useServices } from "../../../app/servicesContext";
import { isLineLike, loadRough, loadedRough, shapePaths, smoothPath } from "./paths";
import { drawingStyles } from "./store";
import { inkDataOf, shapeDataOf, STROKE_COLORS, textDataOf, TEXT_MAX, TEXT_MIN } from "./styles";

const ACCENT = "var(--accent)";
const HIT_EXTRA = 14;

export interface EditableLabelProps {
  value: string;
  editing: boolean;
  className?: string;
  style?: CSSProperties;
  placeholder?: string;
  onDone(text: string): void;
}

export function EditableLabel({ value, editing, className, style, placeholder, onDone }: EditableLabelProps) {
  const ref = useRef<HTMLDivElement>(null);
  const cls = className ? ` ${className}` : "";
  useLayoutEffect(() => {
    const el = ref.current;
    if (!editing || !el) return;
    el.textContent = value;
    el.focus();
    const sel = window.getSelection();
    if (sel) {
      const range = document.createRange();
      range.selectNodeContents(el);
      sel.removeAllRanges();
      sel.addRange(range);
    }
    // Only on entering the editor: later value changes come from it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editing]);
  if (!editing) {
    return (
      <div className={`cd-label${cls}`} style={style}>
        {value === "" && placeholder ? <span className="cd-ph">{placeholder}</span> : value}
      </div>
    );
  }
  return (
    <div
      ref={ref}
      className={`cd-label editing nodrag nowheel nopan${cls}`}
      style={style}
      contentEditable="plaintext-only"
      suppressContentEditableWarning
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape" || (e.key === "Enter" && (e.metaKey || e.ctrlKey))) {
          e.preventDefault();
          ref.current?.blur();
        }
      }}
      onBlur={(e) => onDone((e.currentTarget.innerText ?? e.currentTarget.textContent ?? "").replace(/\n$/, ""))}
    />
  );
}

/** The editing flag of a shape or text node: double-click, or the text tool's freshly placed label. */
function useEditing(id: string): [boolean, (on: boolean) => void] {
  const [editing, setEditing] = useState(false);
  const pending = drawingStyles((s) => s.pendingEdit === id);
  useEffect(() => {
    if (!pending) return;
    drawingStyles.getState().setPendingEdit(null);
    setEditing(true);
  }, [pending]);
  return [editing, setEditing];
}

/** rough.js, once it has loaded; the clean drawing is shown meanwhile. */
function useRough(wanted: boolean) {
  const [gen, setGen] = useState(loadedRough);
  useEffect(() => {
    if (!wanted || gen) return;
    let live = true;
    void loadRough().then((g) => live && setGen(g));
    return () => {
      live = false;
    };
  }, [wanted, gen]);
  return gen;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function ShapeNode({ id, data: raw, selected, width, height }: NodeProps) {
  const { board } = useServices();
  const data = shapeDataOf(raw);
  const W = width ?? 160;
  const H = height ?? 100;
  const [editing, setEditing] = useEditing(id);
  const rough = useRough(data.roughness !== 0);
  const { shape: kind, stroke, fill, strokeWidth, dash, roughness, rounded, seed, x1, y1, x2, y2 } = data;
  const paths = useMemo(
    () => shapePaths({ ...data, shape: kind, stroke, fill, strokeWidth, dash, roughness, rounded, seed, x1, y1, x2, y2 }, W, H, rough),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kind, stroke, fill, strokeWidth, dash, roughness, rounded, seed, x1, y1, x2, y2, W, H, rough],
  );
  const lineLike = isLineLike(kind);
  const grabbable = lineLike || kind === "frame";
  const showLabel = editing || data.text !== "" || kind === "frame";
  const labelClass = kind === "frame" ? "cd-frame-title" : lineLike ? "cd-line-label" : "cd-center-label";
  const labelStyle: CSSProperties = { color: stroke };
  if (kind !== "frame") labelStyle.fontSize = clamp(Math.min(W, lineLike ? 200 : H) / 4, 16, 34);
  if (lineLike) {
    labelStyle.left = `${(x1 + x2) * 50}%`;
    labelStyle.top = `${(y1 + y2) * 50}%`;
  }
  return (
    <div
      className={`cd-shape cd-shape-${kind}${selected ? " selected" : ""}`}
      style={{ opacity: data.opacity, width: W, height: H }}
      onDoubleClick={(e) => {
        e.stopPropagation();
        setEditing(true);
      }}
    >
      <NodeResizer
        isVisible={!!selected && !editing}
        color={ACCENT}
        minWidth={lineLike ? 8 : 20}
        minHeight={lineLike ? 8 : 20}
      />
      <svg className="cd-svg" width={W} height={H} viewBox={`0 0 ${W} ${H}`}>
        {paths.map((p, k) => (
          <path
            key={k}
            d={p.d}
            stroke={p.stroke}
            fill={p.fill}
            strokeWidth={p.width}
            strokeDasharray={p.dash}
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        ))}
        {grabbable &&
          paths
            .filter((p) => p.hit)
            .map((p, k) => (
              <path key={`h${k}`} className="cd-hit" d={p.d} stroke="transparent" fill="none" strokeWidth={p.width + HIT_EXTRA} />
            ))}
      </svg>
      {showLabel && (
        <EditableLabel
          value={data.text}
          editing={editing}
          className={labelClass}
          style={labelStyle}
          placeholder={kind === "frame" ? "Frame" : undefined}
          onDone={(text) => {
            setEditing(false);
            board.getState().updateNodeData(id, { text });
          }}
        />
      )}
    </div>
  );
}

export function InkNode({ data: raw, selected }: NodeProps) {
  const data = inkDataOf(raw);
  const d = useMemo(() => smoothPath(data.points), [raw.points]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div className={`cd-ink${selected ? " selected" : ""}`}>
      <NodeResizer isVisible={!!selected} color={ACCENT} minWidth={6} minHeight={6} />
      <svg className="cd-svg" width="100%" height="100%" viewBox={`0 0 ${data.w0} ${data.h0}`} preserveAspectRatio="none">
        <path
          d={d}
          stroke={data.color}
          strokeWidth={data.width}
          fill="none"
          strokeLinecap="round"
          strokeLinejoin="round"
          vectorEffect="non-scaling-stroke"
        />
        <path className="cd-hit" d={d} stroke="transparent" fill="none" strokeWidth={data.width + HIT_EXTRA} vectorEffect="non-scaling-stroke" />
      </svg>
    </div>
  );
}

export const smaller = (size: number) => Math.max(TEXT_MIN, Math.round(size / 1.2));
export const bigger = (size: number) => Math.min(TEXT_MAX, Math.round(size * 1.2));

export function TextNode({ id, data: raw, selected }: NodeProps) {
  const { board } = useServices();
  const data = textDataOf(raw);
  const [editing, setEditing] = useEditing(id);
  const set = (patch: Record<string, unknown>) => board.getState().updateNodeData(id, patch);
  return (
    <div
      className={`cd-text${selected ? " selected" : ""}`}
      onDoubleClick={(e) => {
        e.stopPropagation();
        setEditing(true);
      }}
    >
      <NodeToolbar isVisible={!!selected && !editing} className="cd-toolbar">
        <button type="button" title="Smaller" onClick={() => set({ size: smaller(data.size) })}>
          A−
        </button>
        <span className="cd-toolbar-size">{data.size}</span>
        <button type="button" title="Bigger" onClick={() => set({ size: bigger(data.size) })}>
          A+
        </button>
        <span className="cd-toolbar-sep" />
        {STROKE_COLORS.slice(0, 7).map((c) => (
          <button
            type="button"
            key={c}
            className={`cd-dot${c === data.color ? " on" : ""}`}
            title={c}
            style={{ background: c }}
            onClick={() => set({ color: c })}
          />
        ))}
      </NodeToolbar>
      <EditableLabel
        value={data.text}
        editing={editing}
        style={{ fontSize: data.size, color: data.color }}
        placeholder="Text"
        onDone={(text) => {
          setEditing(false);
          if (text.trim() === "") void board.getState().removeNode(id);
          else set({ text });
        }}
      />
    </div>
  );
}
