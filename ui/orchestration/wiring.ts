// Wiring: the canvas edges from an orchestrator card to terminal cards and
// team frames decide which consoles the orchestrator addresses. In wiring
// mode, presses on those cards connect them to it or cut them loose.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { BoardStore } from "../board/boardStore";
import { consoleList } from "../board/boardStore";
import { CARD_H, CARD_W, GAP, nodeSize, teamColumns } from "../board/geometry";
import type { Placement, TeamSpec } from "../board/placement";
import type { Console, Point, Workspace } from "../board/types";
import { orchestratorNodeId } from "./orchestrator";

export interface WiringState {
  /** The orchestrator node whose wiring mode is on, or null. */
  orcId: string | null;
  start(id: string): void;
  stop(): void;
}

export type WiringStore = UseBoundStore<StoreApi<WiringState>>;

export function createWiringStore(): WiringStore {
  return create<WiringState>()((set) => ({
    orcId: null,
    start: (id) => set({ orcId: id }),
    stop: () => set({ orcId: null }),
  }));
}

/** Colours of new wired teams, by the number of teams the workspace already has. */
export const wiredTeamPalette = ["#f97316", "#22c55e", "#3b82f6", "#a855f7", "#eab308", "#ec4899", "#14b8a6", "#ef4444"];

/** The workspace's first orchestrator node. */
export const orchestratorIdOf = orchestratorNodeId;

/** The ids of the cards and frames the orchestrator's edges lead to. */
export function wiredTargets(ws: Workspace | undefined, orcId: string | undefined = orchestratorIdOf(ws)): Set<string> {
  const out = new Set<string>();
  if (!ws || orcId === undefined) return out;
  for (const e of ws.edges) if (e.source === orcId) out.add(e.target);
  return out;
}

export interface Addressed {
  /** Whether the orchestrator has wires (else it addresses everything). */
  wired: boolean;
  consoles: Console[];
  teamIds: string[];
}

/** The consoles the orchestrator commands: the wired ones and wired teams' members, or all without wires. */
export function addressedConsoles(ws: Workspace | undefined, orcId: string | undefined = orchestratorIdOf(ws)): Addressed {
  const all = consoleList(ws?.consoles);
  const targets = wiredTargets(ws, orcId);
  if (targets.size === 0) return { wired: false, consoles: all, teamIds: Object.keys(ws?.teams ?? {}) };
  return {
    wired: true,
    consoles: all.filter((c) => targets.has(c.id) || (c.teamId !== undefined && targets.has(c.teamId))),
    teamIds: Object.keys(ws?.teams ?? {}).filter((id) => targets.has(id)),
  };
}

export function hasWire(board: BoardStore, source: string, target: string): boolean {
  return (board.getState().ws()?.edges ?? []).some((e) => e.source === source && e.target === target);
}

/** Adds the wire when `on` and missing; removes every such wire when not `on`. */
export function setWire(board: BoardStore, source: string, target: string, on: boolean): void {
  const state = board.getState();
  const wires = (state.ws()?.edges ?? []).filter((e) => e.source === source && e.target === target);
  if (on && wires.length === 0) {
    state.onConnect({ source, target, sourceHandle: null, targetHandle: null });
  } else if (!on && wires.length > 0) {
    state.onEdgesChange(wires.map((e) => ({ type: "remove" as const, id: e.id })));
  }
}

export function toggleWire(board: BoardStore, source: string, target: string): void {
  setWire(board, source, target, !hasWire(board, source, target));
}

/**
 * A press on a card while an orchestrator is wiring: toggles the wire to a
 * terminal card or team frame and answers true. Answers false (changing
 * nothing) without wiring mode, for the orchestrator itself and for any
 * other kind of node.
 */
export function wireClick(board: BoardStore, wiring: WiringStore, nodeId: string): boolean {
  const orcId = wiring.getState().orcId;
  const ws = board.getState().ws();
  if (orcId === null || !ws || nodeId === orcId) return false;
  const node = ws.nodes.find((n) => n.id === nodeId);
  if (!node || (node.type !== "terminal" && node.type !== "team")) return false;
  toggleWire(board, orcId, nodeId);
  return true;
}

const TEAM_OFFSET = 160;

/** The centre around which a new team of `count` consoles is laid out: right of everything, level with the orchestrator. */
export function newTeamPosition(ws: Workspace | undefined, orcId: string, count: number): Point {
  const c = Math.max(1, teamColumns(count));
  const r = Math.max(1, Math.ceil(count / c));
  const width = c * CARD_W + (c - 1) * GAP;
  const height = r * CARD_H + (r - 1) * GAP;
  const nodes = ws?.nodes ?? [];
  const orc = nodes.find((n) => n.id === orcId);
  const others = nodes.filter((n) => n.id !== orcId);
  const orcSize = orc ? nodeSize(orc) : { w: 0, h: 0 };
  const right = others.length
    ? Math.max(...others.map((n) => n.position.x + nodeSize(n).w))
    : (orc?.position.x ?? 0) + 400;
  const orcRight = orc ? orc.position.x + orcSize.w : 0;
  const left = Math.max(right, orcRight) + TEAM_OFFSET;
  const centreY = orc ? orc.position.y + orcSize.h / 2 : 300;
  return { x: left + width / 2, y: centreY + height / 2 - CARD_H / 2 };
}

export interface WiredTeamSpec {
  name: string;
  role?: string;
  color?: string;
  rolePrompt?: string;
  slots?: string[];
  count?: number;
  cliId?: string;
  worktree?: boolean;
}

/** Creates a team with its consoles right of the board and wires the orchestrator to its frame; answers the team id. */
export async function spawnWiredTeam(
  board: BoardStore,
  placement: Pick<Placement, "spawnComposedTeam">,
  orcId: string,
  spec: WiredTeamSpec,
): Promise<string> {
  const ws = board.getState().ws();
  const slots = spec.slots && spec.slots.length > 0 ? spec.slots : Array(spec.count ?? 1).fill(spec.cliId ?? "claude");
  const name = spec.name.trim().toUpperCase() || "TEAM";
  const role = spec.role?.trim() ?? "";
  const color = spec.color || wiredTeamPalette[Object.keys(ws?.teams ?? {}).length % wiredTeamPalette.length]!;
  let rolePrompt = spec.rolePrompt?.trim() ?? "";
  if (rolePrompt === "" && role !== "") rolePrompt = `You are on the ${name} team: ${role}.`;
  const full: TeamSpec = { name, role, color, rolePrompt, slots, worktree: spec.worktree ?? false };
  const teamId = await placement.spawnComposedTeam(full, newTeamPosition(ws, orcId, slots.length));
  setWire(board, orcId, teamId, true);
  return teamId;
}

/** Wires a new card to the orchestrator when that one already has wires; answers whether it did. */
export function wireNewConsole(board: BoardStore, nodeId: string): boolean {
  const ws = board.getState().ws();
  const orcId = orchestratorIdOf(ws);
  if (orcId === undefined || wiredTargets(ws, orcId).size === 0) return false;
  setWire(board, orcId, nodeId, true);
  return true;
}
