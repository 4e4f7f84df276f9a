// The edge every connection on the canvas is drawn with: a soft glow, the
// line, dots travelling from source to target (faster and more of them while
// a target console works) and a ring at each end.

import { BaseEdge, getBezierPath, Position, useInternalNode, type EdgeProps, type InternalNode } from "@xyflow/react";
import type { CSSProperties } from "react";
import { useBoard } from "../app/servicesContext";
import { shownWorkspace } from "../board/boardStore";
import { anchorFacing, wireKey, type Box, type Side } from "./wireGeometry";
import "./fleet.css";

const POSITION: Record<Side, Position> = {
  left: Position.Left,
  right: Position.Right,
  top: Position.Top,
  bottom: Position.Bottom,
};

function boxOf(n: InternalNode): Box {
  const p = n.internals.positionAbsolute;
  return { x: p.x, y: p.y, w: n.measured.width ?? n.width ?? 0, h: n.measured.height ?? n.height ?? 0 };
}

const LIVE = { dots: 3, r: 3.2, dur: 1.1 };
const IDLE = { dots: 1, r: 2.6, dur: 3.2 };

export function WireEdge({ id, source, target, selected, markerEnd }: EdgeProps) {
  const from = useInternalNode(source);
  const to = useInternalNode(target);
  const key = useBoard((s) => wireKey(shownWorkspace(s), target));
  if (!from || !to) return null;
  const [color, working] = key.split("|");
  const live = Number(working) > 0;
  const a = boxOf(from);
  const b = boxOf(to);
  const s = anchorFacing(a, b);
  const t = anchorFacing(b, a);
  const [path] = getBezierPath({
    sourceX: s.x,
    sourceY: s.y,
    sourcePosition: POSITION[s.side],
    targetX: t.x,
    targetY: t.y,
    targetPosition: POSITION[t.side],
    curvature: 0.35,
  });
  const pulse = live ? LIVE : IDLE;
  const style = { "--wire": color || "var(--accent)" } as CSSProperties;
  return (
    <g className={`wire${live ? " is-live" : ""}${selected ? " is-selected" : ""}`} style={style} data-wire={id}>
      <path d={path} className="wire__glow" />
      <BaseEdge path={path} markerEnd={markerEnd} interactionWidth={18} className="wire__line" />
      {Array.from({ length: pulse.dots }, (_, k) => (
        <circle key={k} r={pulse.r} className="wire__pulse">
          <animateMotion dur={`${pulse.dur}s`} begin={`${(-k * pulse.dur) / pulse.dots}s`} repeatCount="indefinite" path={path} />
        </circle>
      ))}
      <circle cx={s.x} cy={s.y} r={3.5} className="wire__end" />
      <circle cx={t.x} cy={t.y} r={3.5} className="wire__end" />
    </g>
  );
}
