import { useEffect, useRef } from "react";
import {
  createSimulation,
  dotRadius,
  fitView,
  hitTest,
  isAwake,
  positionsOf,
  step,
  zoomAt,
  type Link,
  type Simulation,
  type View,
} from "./linkGraph";
import { noteName } from "./render";

export interface LinkGraphViewProps {
  notes: string[];
  links: Link[];
  current: string | null;
  onOpen(path: string): void;
  scanning: boolean;
}

const FALLBACK: Record<string, string> = {
  "--accent": "#f97316",
  "--accent-2": "#fb923c",
  "--text-faint": "#6b6058",
  "--text": "#eee",
  "--border-strong": "#3a322c",
  "--bg": "#0f0c0a",
};

/** The notes of a vault as dots and their links as lines, laid out by a small force simulation. */
export function LinkGraphView({ notes, links, current, onOpen, scanning }: LinkGraphViewProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const positions = useRef<Map<string, { x: number; y: number }>>(new Map());
  const currentRef = useRef(current);
  const openRef = useRef(onOpen);
  currentRef.current = current;
  openRef.current = onOpen;
  const redrawRef = useRef<() => void>(() => {});

  useEffect(() => {
    redrawRef.current();
  }, [current]);

  useEffect(() => {
    const box = boxRef.current;
    const canvas = canvasRef.current;
    if (!box || !canvas) return;
    const ctx = canvas.getContext("2d");
    const sim: Simulation = createSimulation(notes, links, positions.current);
    let view: View = { x: 0, y: 0, k: 1 };
    let fitted = false;
    let hover: number | null = null;
    let frame: number | null = null;
    let size = { w: 0, h: 0 };
    const styles = getComputedStyle(box);
    const colour = (name: string) => styles.getPropertyValue(name).trim() || FALLBACK[name]!;

    const centre = () => {
      view = { x: size.w / 2, y: size.h / 2, k: 1 };
    };
    const resize = () => {
      const r = box.getBoundingClientRect();
      size = { w: r.width, h: r.height };
      const dpr = window.devicePixelRatio || 1;
      canvas.width = Math.max(1, Math.round(r.width * dpr));
      canvas.height = Math.max(1, Math.round(r.height * dpr));
      canvas.style.width = `${r.width}px`;
      canvas.style.height = `${r.height}px`;
      if (!fitted) centre();
      draw();
    };

    const draw = () => {
      if (!ctx) return;
      const dpr = window.devicePixelRatio || 1;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.setTransform(dpr * view.k, 0, 0, dpr * view.k, dpr * view.x, dpr * view.y);
      const k = view.k;
      const near = new Set<number>();
      if (hover !== null) {
        near.add(hover);
        for (const j of sim.adjacency[hover] ?? []) near.add(j);
      }
      const accent = colour("--accent");
      const accent2 = colour("--accent-2");
      ctx.lineWidth = 1 / k;
      ctx.strokeStyle = colour("--border-strong");
      ctx.globalAlpha = hover === null ? 0.7 : 0.12;
      ctx.beginPath();
      for (const [a, b] of sim.links) {
        if (hover !== null && (a === hover || b === hover)) continue;
        ctx.moveTo(sim.x[a]!, sim.y[a]!);
        ctx.lineTo(sim.x[b]!, sim.y[b]!);
      }
      ctx.stroke();
      if (hover !== null) {
        ctx.globalAlpha = 1;
        ctx.strokeStyle = accent;
        ctx.lineWidth = 1.8 / k;
        ctx.beginPath();
        for (const j of sim.adjacency[hover] ?? []) {
          ctx.moveTo(sim.x[hover]!, sim.y[hover]!);
          ctx.lineTo(sim.x[j]!, sim.y[j]!);
        }
        ctx.stroke();
      }
      const cur = currentRef.current;
      for (let i = 0; i < sim.notes.length; i++) {
        const isCurrent = sim.notes[i] === cur;
        ctx.globalAlpha = hover !== null && !near.has(i) ? 0.18 : 1;
        ctx.fillStyle = i === hover ? accent : near.has(i) ? accent2 : isCurrent ? accent : colour("--text-faint");
        const r = dotRadius(sim.degree[i]!);
        ctx.beginPath();
        ctx.arc(sim.x[i]!, sim.y[i]!, r, 0, Math.PI * 2);
        ctx.fill();
        if (isCurrent || i === hover) {
          ctx.globalAlpha = 1;
          ctx.lineWidth = 2 / k;
          ctx.strokeStyle = accent2;
          ctx.stroke();
        }
      }
      ctx.globalAlpha = 1;
      ctx.textAlign = "center";
      ctx.textBaseline = "bottom";
      ctx.lineJoin = "round";
      const label = (i: number, fill: string) => {
        ctx.font = `${hover !== null ? 600 : 500} ${11 / k}px system-ui, sans-serif`;
        const text = noteName(sim.notes[i]!);
        const y = sim.y[i]! - dotRadius(sim.degree[i]!) - 4 / k;
        ctx.lineWidth = 3 / k;
        ctx.strokeStyle = colour("--bg");
        ctx.strokeText(text, sim.x[i]!, y);
        ctx.fillStyle = fill;
        ctx.fillText(text, sim.x[i]!, y);
      };
      const curIndex = cur === null ? -1 : sim.notes.indexOf(cur);
      if (curIndex >= 0 && !near.has(curIndex)) label(curIndex, colour("--text"));
      for (const i of near) label(i, i === hover ? accent2 : colour("--text"));
    };
    redrawRef.current = () => {
      if (frame === null) draw();
    };

    const tick = () => {
      frame = null;
      step(sim);
      if (!fitted && sim.alpha < 0.35) {
        fitted = true;
        view = fitView(sim, size.w, size.h);
      }
      draw();
      if (isAwake(sim)) frame = requestAnimationFrame(tick);
    };
    const wake = (alpha = 0.5) => {
      sim.alpha = Math.max(sim.alpha, alpha);
      if (frame === null) frame = requestAnimationFrame(tick);
    };
    const changed = () => {
      if (frame === null) draw();
    };

    const local = (e: { clientX: number; clientY: number }) => {
      const r = canvas.getBoundingClientRect();
      return { x: e.clientX - r.left, y: e.clientY - r.top };
    };
    let press: { x: number; y: number; note: number | null; moved: boolean; id: number } | null = null;
    const onDown = (e: PointerEvent) => {
      e.stopPropagation();
      const p = local(e);
      const note = hitTest(sim, view, p.x, p.y);
      press = { ...p, note, moved: false, id: e.pointerId };
      try {
        canvas.setPointerCapture(e.pointerId);
      } catch {
        // Not every pointer can be captured.
      }
      if (note !== null) sim.pinned[note] = 1;
      box.classList.add("dragging");
    };
    const onMove = (e: PointerEvent) => {
      const p = local(e);
      if (!press) {
        const hit = hitTest(sim, view, p.x, p.y);
        if (hit !== hover) {
          hover = hit;
          canvas.style.cursor = hit === null ? "" : "pointer";
          changed();
        }
        return;
      }
      if (Math.hypot(p.x - press.x, p.y - press.y) > 3) press.moved = true;
      if (press.note === null) {
        view = { ...view, x: view.x + e.movementX, y: view.y + e.movementY };
        changed();
      } else if (press.moved) {
        sim.x[press.note] = (p.x - view.x) / view.k;
        sim.y[press.note] = (p.y - view.y) / view.k;
        wake(0.25);
      }
    };
    const onUp = (e: PointerEvent) => {
      if (!press) return;
      const { note, moved } = press;
      press = null;
      box.classList.remove("dragging");
      try {
        canvas.releasePointerCapture(e.pointerId);
      } catch {
        // Already released.
      }
      if (note !== null) {
        sim.pinned[note] = 0;
        if (!moved) openRef.current(sim.notes[note]!);
      }
    };
    const onLeave = () => {
      if (hover !== null) {
        hover = null;
        changed();
      }
    };
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const p = local(e);
      view = zoomAt(view, e.deltaY, p.x, p.y);
      changed();
    };
    const onDouble = () => {
      view = fitView(sim, size.w, size.h);
      changed();
    };

    canvas.addEventListener("pointerdown", onDown);
    canvas.addEventListener("pointermove", onMove);
    canvas.addEventListener("pointerup", onUp);
    canvas.addEventListener("pointercancel", onUp);
    canvas.addEventListener("pointerleave", onLeave);
    canvas.addEventListener("wheel", onWheel, { passive: false });
    canvas.addEventListener("dblclick", onDouble);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(resize);
    observer?.observe(box);
    resize();
    wake(1);
    return () => {
      positions.current = positionsOf(sim);
      if (frame !== null) cancelAnimationFrame(frame);
      observer?.disconnect();
      canvas.removeEventListener("pointerdown", onDown);
      canvas.removeEventListener("pointermove", onMove);
      canvas.removeEventListener("pointerup", onUp);
      canvas.removeEventListener("pointercancel", onUp);
      canvas.removeEventListener("pointerleave", onLeave);
      canvas.removeEventListener("wheel", onWheel);
      canvas.removeEventListener("dblclick", onDouble);
      redrawRef.current = () => {};
    };
  }, [notes, links]);

  return (
    <div ref={boxRef} className="st-fgraph nodrag nowheel nopan">
      <canvas ref={canvasRef} className="st-fgraph-canvas" data-notes={notes.length} data-links={links.length} />
      <div className="st-fgraph-legend">
        Link graph · <b>{notes.length}</b> notes · {links.length} links{scanning ? " · scanning…" : ""}
      </div>
      <div className="st-fgraph-hint">drag · scroll to zoom · double-click to fit</div>
    </div>
  );
}
