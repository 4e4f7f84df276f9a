import type { NodeProps } from "@xyflow/react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { modKeyLabel } from "../../../app/platform";
import { useServices } from "../../../app/servicesContext";
import { StudioCardFrame } from "../StudioCardFrame";
import { useMeasuredSize } from "../cardHooks";
import { useFlash } from "../hooks";
import "../cards.css";
import {
  containRect,
  DEFAULT_INK,
  drawStrokes,
  firstImageFile,
  imageCardCodec,
  importImage,
  inkColors,
  pastedFiles,
  roundPoints,
  surfacePoint,
  type ImageData,
  type InkStroke,
} from "./image";

export { imageCardCodec } from "./image";

export function ImageCard({ id, data, selected }: NodeProps & { data: ImageData }) {
  const { board } = useServices();
  const strokes = Array.isArray(data.strokes) ? data.strokes : [];
  const inkColor = typeof data.inkColor === "string" ? data.inkColor : DEFAULT_INK;
  const [flash, setFlash] = useFlash();
  const [over, setOver] = useState(false);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const [boxRef, box] = useMeasuredSize<HTMLDivElement>();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const live = useRef<InkStroke | null>(null);
  const rect = box && natural ? containRect(box, natural) : null;

  const store = (patch: Partial<ImageData>) => board.getState().updateNodeData(id, patch);
  const take = async (file: File | null | undefined) => {
    if (!file) return;
    const result = await importImage(file, imageCardCodec.current);
    if ("error" in result) setFlash(result.error);
    else store({ src: result.src, strokes: [] });
  };

  const redraw = () => {
    const canvas = canvasRef.current;
    if (!canvas || !rect) return;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(rect.width * ratio));
    const h = Math.max(1, Math.round(rect.height * ratio));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = canvas.getContext("2d");
    } catch {
      ctx = null;
    }
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, rect.width, rect.height);
    drawStrokes(ctx, live.current ? [...strokes, live.current] : strokes, rect.width, rect.height);
  };
  useEffect(redraw);

  const pointAt = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return surfacePoint(e.clientX, e.clientY, { left: r.left, top: r.top, width: r.width, height: r.height });
  };

  const actions = (
    <>
      {data.src && (
        <>
          <button type="button" className={`st-btn${data.ink ? " on" : ""}`} title="Toggle ink markup" onClick={() => store({ ink: !data.ink })}>
            ✎ Ink
          </button>
          {data.ink &&
            inkColors.map((c) => (
              <button
                key={c}
                type="button"
                className={`st-swatch${c === inkColor ? " on" : ""}`}
                style={{ background: c }}
                title={c}
                onClick={() => store({ inkColor: c })}
              />
            ))}
          <button type="button" className="st-btn" title="Undo last stroke" disabled={strokes.length === 0} onClick={() => store({ strokes: strokes.slice(0, -1) })}>
            ↶
          </button>
          <button type="button" className="st-btn" title="Clear ink" disabled={strokes.length === 0} onClick={() => store({ strokes: [] })}>
            Clear
          </button>
        </>
      )}
      <button type="button" className="st-btn" title="Choose image file" onClick={() => fileRef.current?.click()}>
        Open…
      </button>
      <input
        ref={fileRef}
        type="file"
        accept="image/*"
        hidden
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          void take(file);
        }}
      />
    </>
  );

  return (
    <StudioCardFrame id={id} selected={selected} icon="🖼" title={data.title || "Image"} actions={actions} className="st-image" minWidth={220} minHeight={180}>
      {flash && <div className="st-flash">{flash}</div>}
      <div
        ref={boxRef}
        className={`im-box${over ? " over" : ""}`}
        tabIndex={0}
        onClick={(e) => e.currentTarget.focus()}
        onPaste={(e) => {
          const file = firstImageFile(pastedFiles(e.clipboardData));
          if (!file) return;
          e.preventDefault();
          e.stopPropagation();
          void take(file);
        }}
        onDragOver={(e) => {
          if (!Array.from(e.dataTransfer.types).includes("Files")) return;
          e.preventDefault();
          e.stopPropagation();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          e.stopPropagation();
          setOver(false);
          void take(firstImageFile(Array.from(e.dataTransfer.files ?? [])));
        }}
      >
        {data.src ? (
          <>
            <img
              className="im-picture"
              src={data.src}
              alt=""
              draggable={false}
              onLoad={(e) => setNatural({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
            />
            {rect && (
              <canvas
                ref={canvasRef}
                className={`im-ink${data.ink ? " nodrag active" : ""}`}
                style={{ left: rect.left, top: rect.top, width: rect.width, height: rect.height }}
                onPointerDown={(e) => {
                  if (!data.ink) return;
                  e.stopPropagation();
                  e.currentTarget.setPointerCapture?.(e.pointerId);
                  live.current = { color: inkColor, width: 4, points: [pointAt(e)] };
                  redraw();
                }}
                onPointerMove={(e) => {
                  if (!live.current) return;
                  live.current.points.push(pointAt(e));
                  redraw();
                }}
                onPointerUp={() => {
                  const stroke = live.current;
                  live.current = null;
                  if (stroke) store({ strokes: [...strokes, { ...stroke, points: roundPoints(stroke.points) }] });
                }}
              />
            )}
          </>
        ) : (
          <div className="im-empty">
            <div className="im-empty-icon">🖼</div>
            <div>{modKeyLabel("Drop an image here, paste (click then ⌘V), or use Open…")}</div>
          </div>
        )}
      </div>
    </StudioCardFrame>
  );
}
