// The fleet as the status counters and the Mission Map see it: counts by
// status, the three-column layout of orchestrator, teams and consoles with
// the lines of command between them, the filters, and the map's actions on
// sessions (pause, resume, kill).

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { IpcClient } from "../app/ipc/client";
import type { BoardStore } from "../board/boardStore";
import { consoleList } from "../board/boardStore";
import { errorText } from "../board/errors";
import type { Console, Workspace } from "../board/types";
import { orchestratorIdOf, wiredTargets } from "./wiring";

// ---------------------------------------------------------------------------
// Counters

export interface FleetCounts {
  working: number;
  needs: number;
  resting: number;
  other: number;
}

/** The workspace's consoles by status: working, needs you, resting and everything else. */
export function fleetCounts(ws: Pick<Workspace, "consoles"> | undefined): FleetCounts {
  const out: FleetCounts = { working: 0, needs: 0, resting: 0, other: 0 };
  for (const c of consoleList(ws?.consoles)) {
    if (c.status === "working") out.working++;
    else if (c.status === "needs_you") out.needs++;
    else if (c.status === "resting") out.resting++;
    else out.other++;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Whether the map is open

export interface MissionMapState {
  open: boolean;
  /** Sets `open` to the value when one is given, else flips it. */
  toggle(value?: boolean): void;
}

export type MissionMapStore = UseBoundStore<StoreApi<MissionMapState>>;

export function createMissionMapStore(): MissionMapStore {
  return create<MissionMapState>()((set) => ({
    open: false,
    toggle: (value) => set((s) => ({ open: value ?? !s.open })),
  }));
}

// ---------------------------------------------------------------------------
// Statuses and filters

export const isDone = (c: Pick<Console, "task">): boolean => c.task?.state === "done";

export function statusLabel(c: Pick<Console, "status" | "paused" | "task">): string {
  if (c.paused) return "Paused";
  if (isDone(c) && c.status === "resting") return "Done";
  switch (c.status) {
    case "working":
      return "Working";
    case "needs_you":
      return "Needs you";
    case "resting":
      return "At the prompt";
    case "starting":
      return "Starting";
    case "exited":
      return "Exited";
    default:
      return c.status;
  }
}

/** The status dot's kind: "paused", "done" for a finished task at rest, else the status. */
export function statusDot(c: Pick<Console, "status" | "paused" | "task">): string {
  if (c.paused) return "paused";
  if (isDone(c) && c.status === "resting") return "done";
  return c.status;
}

export type FleetFilter = "all" | "working" | "needs" | "idle" | "done";

export const FLEET_FILTERS: ReadonlyArray<{ key: FleetFilter; label: string }> = [
  { key: "all", label: "All" },
  { key: "working", label: "Working" },
  { key: "needs", label: "Needs you" },
  { key: "idle", label: "Idle" },
  { key: "done", label: "Done" },
];

export function fleetFilter(c: Pick<Console, "status" | "task">, key: FleetFilter): boolean {
  switch (key) {
    case "all":
      return true;
    case "working":
      return c.status === "working";
    case "needs":
      return c.status === "needs_you";
    case "idle":
      return c.status === "resting" && !isDone(c);
    case "done":
      return isDone(c) && c.status !== "working";
  }
}

/** Each console once, in the first of working, needs, done and idle that it matches. */
export function fleetBuckets(consoles: readonly Console[]): Record<"working" | "needs" | "idle" | "done", number> {
  const out = { working: 0, needs: 0, idle: 0, done: 0 };
  for (const c of consoles) {
    const key = (["working", "needs", "done", "idle"] as const).find((k) => fleetFilter(c, k));
    if (key) out[key]++;
  }
  return out;
}

/** "—" without a time; else "{h}h {m}m", "{m}m {ss}s" or "{s}s" since then. */
export function sinceText(ms: number | undefined, now: number): string {
  if (!ms) return "—";
  const s = Math.max(0, Math.floor((now - ms) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${String(r).padStart(2, "0")}s`;
  return `${s}s`;
}

export const plural = (n: number, noun: string): string => `${n} ${noun}${n === 1 ? "" : "s"}`;

// ---------------------------------------------------------------------------
// Lines of command

export type LinkKind = "all" | "direct" | "team" | "bar";

/** The console's team when that team exists. */
export function teamOf(ws: Pick<Workspace, "teams">, c: Pick<Console, "teamId">) {
  return c.teamId !== undefined ? ws.teams[c.teamId] : undefined;
}

/** How the orchestrator reaches the console: everyone, wired directly, through its team, or not at all. */
export function linkKind(ws: Workspace, c: Console): LinkKind {
  const orc = orchestratorIdOf(ws);
  if (orc === undefined) return "bar";
  const wired = wiredTargets(ws, orc);
  if (wired.size === 0) return "all";
  if (wired.has(c.id)) return "direct";
  if (c.teamId !== undefined && wired.has(c.teamId)) return "team";
  return "bar";
}

export const ROW_PITCH = 52;
export const TEAM_GAP = 18;
export const NODE_H = 42;
export const FIRST_ROW = 8;
export const COLUMNS = {
  orc: { left: 24, width: 170 },
  team: { left: 250, width: 170 },
  console: { left: 500, width: 210 },
} as const;
export const LINK_LAYER_W = 710;
export const GRAPH_MIN_W = 720;

export interface MapLink {
  d: string;
  kind: "orc" | "direct" | "team" | "bar";
  /** The link's source id, empty for a command-bar stub. */
  from: string;
  to: string;
}

export interface MissionLayout {
  orc?: { id: string; y: number };
  teams: { id: string; y: number; wired: boolean }[];
  cons: { console: Console; y: number }[];
  links: MapLink[];
  height: number;
}

/** A cubic curve whose control points both sit at the middle x. */
export function curve(x1: number, y1: number, x2: number, y2: number): string {
  const mx = (x1 + x2) / 2;
  return `M${x1},${y1} C${mx},${y1} ${mx},${y2} ${x2},${y2}`;
}

const MID = NODE_H / 2;
const ORC_RIGHT = COLUMNS.orc.left + COLUMNS.orc.width;
const TEAM_RIGHT = COLUMNS.team.left + COLUMNS.team.width;
const STUB_LEFT = 430;

export function missionLayout(ws: Workspace): MissionLayout {
  const orcId = orchestratorIdOf(ws);
  const wired = wiredTargets(ws, orcId);
  const everyone = orcId !== undefined && wired.size === 0;
  const all = consoleList(ws.consoles);
  const teams: MissionLayout["teams"] = [];
  const cons: MissionLayout["cons"] = [];
  const teamY = new Map<string, number>();
  let y = FIRST_ROW;
  for (const team of Object.values(ws.teams)) {
    const members = all.filter((c) => c.teamId === team.id);
    if (members.length === 0) continue;
    const first = y;
    for (const c of members) {
      cons.push({ console: c, y });
      y += ROW_PITCH;
    }
    const mid = (first + y - ROW_PITCH) / 2;
    teams.push({ id: team.id, y: mid, wired: everyone || wired.has(team.id) });
    teamY.set(team.id, mid);
    y += TEAM_GAP;
  }
  const teamless = all.filter((c) => c.teamId === undefined || !ws.teams[c.teamId]);
  if (teamless.length > 0) y += TEAM_GAP;
  for (const c of teamless) {
    cons.push({ console: c, y });
    y += ROW_PITCH;
  }

  const links: MapLink[] = [];
  const direct = (c: Console) => wired.has(c.id) || (everyone && c.teamId === undefined);
  let orc: MissionLayout["orc"];
  if (orcId !== undefined) {
    const ys = [
      ...teams.filter((t) => t.wired).map((t) => t.y),
      ...cons.filter((r) => direct(r.console)).map((r) => r.y),
    ];
    const oy = ys.length ? (Math.min(...ys) + Math.max(...ys)) / 2 : FIRST_ROW;
    orc = { id: orcId, y: oy };
    for (const t of teams) {
      if (t.wired) links.push({ d: curve(ORC_RIGHT, oy + MID, COLUMNS.team.left, t.y + MID), kind: "orc", from: orcId, to: t.id });
    }
    for (const r of cons) {
      if (direct(r.console)) {
        links.push({ d: curve(ORC_RIGHT, oy + MID, COLUMNS.console.left, r.y + MID), kind: "direct", from: orcId, to: r.console.id });
      }
    }
  }
  for (const r of cons) {
    const ty = r.console.teamId !== undefined ? teamY.get(r.console.teamId) : undefined;
    if (ty !== undefined) {
      links.push({ d: curve(TEAM_RIGHT, ty + MID, COLUMNS.console.left, r.y + MID), kind: "team", from: r.console.teamId!, to: r.console.id });
    } else if (!(orcId !== undefined && (wired.has(r.console.id) || everyone))) {
      links.push({ d: curve(STUB_LEFT, r.y + MID, COLUMNS.console.left, r.y + MID), kind: "bar", from: "", to: r.console.id });
    }
  }
  return { orc, teams, cons, links, height: Math.max(y, 120) + 8 };
}

export type Selection = { kind: "console" | "team" | "orc"; id: string } | null;

/** What a selection lights up: itself, its team or members, and the orchestrator where it reaches them. */
export function highlightSet(ws: Workspace, layout: MissionLayout, sel: Selection): Set<string> {
  const out = new Set<string>();
  if (!sel) return out;
  out.add(sel.id);
  const orc = layout.orc?.id;
  if (sel.kind === "console") {
    const c = ws.consoles[sel.id];
    if (c?.teamId !== undefined) out.add(c.teamId);
    if (c && orc !== undefined && linkKind(ws, c) !== "bar") out.add(orc);
  } else if (sel.kind === "team") {
    for (const c of consoleList(ws.consoles)) if (c.teamId === sel.id) out.add(c.id);
    if (orc !== undefined && layout.links.some((l) => l.kind === "orc" && l.to === sel.id)) out.add(orc);
  } else {
    for (const l of layout.links) if (l.from === sel.id) out.add(l.to);
  }
  return out;
}

export function linkEmphasised(link: MapLink, sel: Selection, lit: Set<string>): boolean {
  return sel !== null && lit.has(link.to) && (link.from === "" || lit.has(link.from));
}

// ---------------------------------------------------------------------------
// Actions on sessions

/** Pauses (or resumes) each session; a console is marked only once its session did so. */
export async function setConsolesPaused(
  board: BoardStore,
  pty: Pick<IpcClient["pty"], "pause" | "resume">,
  ids: readonly string[],
  pause: boolean,
): Promise<void> {
  await Promise.all(
    ids.map(async (id) => {
      try {
        await (pause ? pty.pause(id) : pty.resume(id));
        board.getState().updateConsole(id, { paused: pause });
      } catch {
        // The session is gone or refused; its card keeps what it shows.
      }
    }),
  );
}

/** Whether a command error says the native side has no session of that id. */
export function isUnknownSession(error: unknown): boolean {
  return /^no console\b/.test(errorText(error));
}

/**
 * Kills the console's session. The console is marked exited (detail
 * "killed") when the kill succeeded or the native side knows no such
 * session; any other failure leaves it as it is and is answered as text.
 */
export async function killConsole(
  board: BoardStore,
  pty: Pick<IpcClient["pty"], "kill">,
  id: string,
): Promise<{ ok: true } | { ok: false; error: string }> {
  try {
    await pty.kill(id);
  } catch (err) {
    if (!isUnknownSession(err)) return { ok: false, error: errorText(err) };
  }
  board.getState().setStatus(id, "exited", "killed");
  return { ok: true };
}
