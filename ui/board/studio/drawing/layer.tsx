import "./drawing.css";
// The studio's shared styles (buttons, menus, notices, fields, card frames) are used by views of
// several modules, so they come with the board; the cards' own code loads on first use.
import "../cards.css";
// The drawing tools' part in the canvas: the first look at pointer presses
// while a tool is active, a live preview, image drops and pastes, Escape back
// to the select tool, and the removal of nodes whose parent has gone.

import { useReactFlow } from "@xyflow/react";
import { useEffect, useRef, useState, type DragEvent, type PointerEvent } from "react";
import { useServices, useUi } from "../../../app/servicesContext";
import type { DrawingHandlers, DrawingLayer } from "../../../canvas/drawingLayer";
import type { HudStore } from "../../../orchestration/hud";
import type { BoardStore } from "../../boardStore";
import type { IdSource } from "../../ids";
import { imageCardCodec } from "../image/image";
import { addSelected, importImageFile, isEditableTarget } from "./images";
import { isLineLike, dashPattern, smoothPath } from "./paths";
import { drawingStyles } from "./store";
import { DrawToolButtons } from "./ToolButtons";
import {
  beginGesture,
  dropOrphans,
  eraserHits,
  ID_LEN,
  inkNode,
  isClick,
  moveGesture,
  shapeNode,
  textNode,
  type DrawTool,
  type Gesture,
  type Pt,
} from "./tools";
import { SEED_MAX } from "./styles";

const ERASE_TOLERANCE = 6;
const FILES = "Files";

/** Removes the orphans of the shown workspace, with their edges. */
export function removeOrphans(board: BoardStore): void {
  const ws = board.getState().ws();
  if (!ws) return;
  const out = dropOrphans(ws.nodes, ws.edges);
  if (!out) return;
  const keepN = new Set(out.nodes.map((n) => n.id));
  const keepE = new Set(out.edges.map((e) => e.id));
  board.getState().onEdgesChange(ws.edges.filter((e) => !keepE.has(e.id)).map((e) => ({ type: "remove", id: e.id })));
  board.getState().onNodesChange(ws.nodes.filter((n) => !keepN.has(n.id)).map((n) => ({ type: "remove", id: n.id })));
}

/** Each picture becomes its own image card; one that cannot be read is refused with a word. */
export async function importPictures(deps: { board: BoardStore; newId: IdSource; hud: HudStore }, files: File[], p: Pt): Promise<void> {
  // One after the other, so the cards stack in the order of the files.
  for (const [k, f] of files.entries()) {
    const r = await importImageFile(deps.board, deps.newId, f, p, k, imageCardCodec.current);
    if ("error" in r) deps.hud.getState().showResult(r.error, [{ text: f.name || "pasted picture", tone: "dim" }], "error");
  }
}

function useDrawingHandlers(): DrawingHandlers {
  const { board, ui, newId, hud } = useServices();
  const rf = useReactFlow();
  const tool = useUi((s) => s.tool) as DrawTool;
  const [preview, setPreview] = useState<{ g: Gesture; zoom: number } | null>(null);
  const lastPointer = useRef<Pt | null>(null);
  const canvasEl = useRef<HTMLElement | null>(null);

  // Orphans go whenever the board changes.
  useEffect(() => {
    removeOrphans(board);
    return board.subscribe((s, prev) => {
      if (s.ws()?.nodes !== prev.ws()?.nodes) removeOrphans(board);
    });
  }, [board]);

  // Escape returns to the select tool; pasted pictures land under the pointer.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || isEditableTarget(e.target)) return;
      if (ui.getState().tool !== "select") ui.getState().setTool("select");
    };
    const onPaste = (e: ClipboardEvent) => {
      if (e.defaultPrevented || isEditableTarget(e.target) || isEditableTarget(document.activeElement)) return;
      const files = [...(e.clipboardData?.items ?? [])]
        .filter((it) => it.kind === "file" && it.type.startsWith("image/"))
        .map((it) => it.getAsFile())
        .filter((f): f is File => f !== null);
      if (files.length === 0) return;
      e.preventDefault();
      const rect = canvasEl.current?.getBoundingClientRect() ?? document.querySelector(".board-canvas")?.getBoundingClientRect();
      const lp = lastPointer.current;
      let at: Pt = { x: 400, y: 300 };
      if (rect && lp && lp.x >= rect.left && lp.x <= rect.right && lp.y >= rect.top && lp.y <= rect.bottom) at = lp;
      else if (rect) at = { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
      const p = rf.screenToFlowPosition(at);
      void importPictures({ board, newId, hud }, files, p);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("paste", onPaste);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("paste", onPaste);
    };
  }, [ui, board, rf, newId, hud]);

  const onPointerDown = (e: PointerEvent<HTMLElement>): boolean => {
    if (tool === "select" || e.button !== 0) return false;
    const target = e.target instanceof Element ? e.target : null;
    if (!target || !target.closest(".react-flow__pane, .react-flow__node")) return false;
    if (target.closest(".react-flow__minimap, .react-flow__panel, .react-flow__node-toolbar, .cd-label.editing")) return false;
    e.preventDefault();
    e.stopPropagation();
    const el = e.currentTarget;
    canvasEl.current = el;
    const rect = el.getBoundingClientRect();
    const zoom = rf.getZoom();
    const local = (ev: { clientX: number; clientY: number }): Pt => ({ x: ev.clientX - rect.left, y: ev.clientY - rect.top });
    const toFlow = (p: Pt) => rf.screenToFlowPosition({ x: p.x + rect.left, y: p.y + rect.top });
    const S = local(e);
    let g = beginGesture(tool, S);
    if (!g) return false;
    const erased = new Set<string>();
    const eraseAt = (p: Pt) => {
      const nodes = board.getState().ws()?.nodes ?? [];
      for (const id of eraserHits(nodes, toFlow(p), ERASE_TOLERANCE / zoom)) {
        if (erased.has(id)) continue;
        erased.add(id);
        void board.getState().removeNode(id);
      }
    };
    if (g.tool === "eraser") eraseAt(S);
    if (g.tool !== "text") setPreview({ g, zoom });

    const onMove = (ev: globalThis.PointerEvent) => {
      if (!g) return;
      const p = local(ev);
      g = moveGesture(g, p, ev.shiftKey, drawingStyles.getState().shape.kind);
      if (g.tool === "eraser") eraseAt(p);
      if (g.tool !== "text") setPreview({ g, zoom });
    };
    const onUp = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
      setPreview(null);
      const done = g;
      g = null;
      if (!done) return;
      const styles = drawingStyles.getState();
      if (done.tool === "text") {
        const node = textNode(toFlow(done.start), styles.text, newId(ID_LEN));
        addSelected(board, node);
        styles.setPendingEdit(node.id);
        ui.getState().setTool("select");
      } else if (done.tool === "pen") {
        const pts = done.points.map(toFlow);
        const node = inkNode(pts, pts[0]!, styles.pen, board.getState().ws()?.nodes ?? [], newId(ID_LEN));
        if (node) board.getState().onNodesChange([{ type: "add", item: node }]);
      } else if (done.tool === "shape") {
        const seed = 1 + Math.floor(Math.random() * SEED_MAX);
        const node = shapeNode(toFlow(done.start), toFlow(done.current), styles.shape, seed, newId(ID_LEN), isClick(done.start, done.current));
        addSelected(board, node);
        ui.getState().setTool("select");
      }
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    return true;
  };

  const onPointerMove = (e: PointerEvent<HTMLElement>) => {
    lastPointer.current = { x: e.clientX, y: e.clientY };
    canvasEl.current = e.currentTarget;
  };

  const onDragOver = (e: DragEvent<HTMLElement>) => {
    if (e.defaultPrevented || !e.dataTransfer.types.includes(FILES)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
  };

  const onDrop = (e: DragEvent<HTMLElement>) => {
    if (e.defaultPrevented) return;
    const files = [...e.dataTransfer.files].filter((f) => f.type.startsWith("image/"));
    if (files.length === 0) return;
    e.preventDefault();
    void importPictures({ board, newId, hud }, files, rf.screenToFlowPosition({ x: e.clientX, y: e.clientY }));
  };

  return { onPointerDown, onPointerMove, onDragOver, onDrop, preview: preview ? <Preview g={preview.g} zoom={preview.zoom} /> : null };
}

function Preview({ g, zoom }: { g: Gesture; zoom: number }) {
  const shape = drawingStyles((s) => s.shape);
  const pen = drawingStyles((s) => s.pen);
  let body;
  if (g.tool === "pen") {
    body = (
      <path d={smoothPath(g.points.map((p) => [p.x, p.y]))} stroke={pen.color} strokeWidth={pen.width * zoom} fill="none" strokeLinecap="round" strokeLinejoin="round" />
    );
  } else if (g.tool === "eraser") {
    body = <path d={smoothPath(g.points.map((p) => [p.x, p.y]))} stroke="rgba(236,229,222,.35)" strokeWidth={10} fill="none" strokeLinecap="round" strokeLinejoin="round" />;
  } else {
    const { start: a, current: b } = g;
    const x = Math.min(a.x, b.x);
    const y = Math.min(a.y, b.y);
    const w = Math.abs(b.x - a.x);
    const h = Math.abs(b.y - a.y);
    const common = {
      stroke: shape.stroke,
      strokeWidth: shape.strokeWidth * zoom,
      strokeDasharray: dashPattern(shape.dash, shape.strokeWidth * zoom),
      opacity: shape.opacity,
      strokeLinecap: "round" as const,
      fill: shape.fill === "none" || isLineLike(shape.kind) ? "none" : shape.fill,
    };
    if (shape.kind === "ellipse") body = <ellipse cx={x + w / 2} cy={y + h / 2} rx={w / 2} ry={h / 2} {...common} />;
    else if (shape.kind === "diamond")
      body = <polygon points={`${x + w / 2},${y} ${x + w},${y + h / 2} ${x + w / 2},${y + h} ${x},${y + h / 2}`} {...common} />;
    else if (isLineLike(shape.kind)) body = <line x1={a.x} y1={a.y} x2={b.x} y2={b.y} {...common} />;
    else {
      const r = shape.rounded ? Math.min(14, w / 5, h / 5) : 0;
      body = <rect x={x} y={y} width={w} height={h} rx={r} ry={r} {...common} />;
    }
  }
  return <svg className="cd-preview">{body}</svg>;
}

export function createDrawingLayer(): DrawingLayer {
  return { useHandlers: useDrawingHandlers, ToolButtons: DrawToolButtons };
}
