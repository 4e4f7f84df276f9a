// Where a wire meets its two cards: on the side facing the other card, or on
// the top or bottom edge when the other card lies mostly above or below.

import type { Console, Workspace } from "../board/types";
import { consoleList } from "../board/boardStore";

export type Side = "left" | "right" | "top" | "bottom";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Anchor {
  x: number;
  y: number;
  side: Side;
}

const SIDE_INSET = 12;
const SIDE_AIM = 18;

/** The anchor on box `a` for a wire to box `b`. */
export function anchorFacing(a: Box, b: Box): Anchor {
  const acx = a.x + a.w / 2;
  const acy = a.y + a.h / 2;
  const dx = b.x + b.w / 2 - acx;
  const bcy = b.y + b.h / 2;
  const dy = bcy - acy;
  const aw = a.w || 1;
  const ah = a.h || 1;
  if (Math.abs(dx) > (a.w + b.w) / 4 || Math.abs(dx) / aw >= Math.abs(dy) / ah) {
    const aim = bcy < a.y ? a.y + SIDE_AIM : bcy > a.y + a.h ? a.y + a.h - SIDE_AIM : acy;
    const y = Math.min(Math.max(aim, a.y + SIDE_INSET), a.y + a.h - SIDE_INSET);
    return dx > 0 ? { x: a.x + a.w, y, side: "right" } : { x: a.x, y, side: "left" };
  }
  return dy > 0 ? { x: acx, y: a.y + a.h, side: "bottom" } : { x: acx, y: a.y, side: "top" };
}

/**
 * What a wire to `target` shows, as one text "colour|working|total": the
 * team's colour and members for a team frame, the console's team colour
 * and the console alone for a terminal card; the colour is empty without one.
 */
export function wireKey(ws: Workspace | undefined, target: string): string {
  if (!ws) return "|0|0";
  let color = "";
  let consoles: Console[] = [];
  const team = ws.teams[target];
  if (team) {
    color = team.color ?? "";
    consoles = consoleList(ws.consoles).filter((c) => c.teamId === target);
  } else if (ws.consoles[target]) {
    const c = ws.consoles[target]!;
    color = (c.teamId !== undefined ? ws.teams[c.teamId]?.color : undefined) ?? "";
    consoles = [c];
  }
  return `${color}|${consoles.filter((c) => c.status === "working").length}|${consoles.length}`;
}
