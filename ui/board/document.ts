// Loading and saving the board document: what the store takes from a stored
// value, and what it writes back.

import type { IdSource } from "./ids";
import { ID_LEN } from "./ids";
import { freshBuiltinPresets } from "./names";
import type { BoardDocument, CanvasEdge, CanvasNode, Console, Loop, Team, Workspace } from "./types";

type Raw = Record<string, unknown>;

function isRecord(v: unknown): v is Raw {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function nonEmptyString(v: unknown): v is string {
  return typeof v === "string" && v !== "";
}

/** Brings a stored loop into the current form; older records are completed. */
export function migrateLoop(raw: Raw, now: number): Loop {
  if (isRecord(raw.target) && isRecord(raw.stop)) {
    const loop = { ...raw } as Raw;
    if (loop.background === undefined) loop.background = false;
    if (loop.createdMs === undefined) loop.createdMs = now;
    return loop as unknown as Loop;
  }
  const { consoleId, maxRuns, goal, ...rest } = raw;
  const loop: Raw = { ...rest };
  if (!isRecord(raw.target)) {
    loop.target = nonEmptyString(consoleId) ? { type: "pick", consoleIds: [consoleId] } : { type: "all" };
  }
  if (!isRecord(raw.stop)) {
    const stop: Raw = {};
    if (typeof maxRuns === "number" && maxRuns > 0) stop.maxRuns = maxRuns;
    if (nonEmptyString(goal)) stop.goal = { kind: "agent", text: goal };
    loop.stop = stop;
  }
  if (loop.background === undefined) loop.background = true;
  if (loop.createdMs === undefined) {
    loop.createdMs = typeof raw.lastRunMs === "number" ? raw.lastRunMs : now;
  }
  return loop as unknown as Loop;
}

/** A stored console as it comes back: no process, not paused, starting. */
function resetConsole(raw: Console): Console {
  const { pid: _pid, ...rest } = raw;
  return { ...rest, status: "starting", paused: false };
}

/**
 * The state store writes object keys sorted, so a map's insertion order does
 * not survive a round trip. Consoles follow the order of their terminal cards
 * and teams the order of their frames; anything without a card keeps the
 * order it came in, after those.
 */
export function orderByNodes<T>(map: Record<string, T>, nodes: CanvasNode[], type: string): Record<string, T> {
  const out: Record<string, T> = {};
  for (const n of nodes) {
    if (n.type === type && Object.prototype.hasOwnProperty.call(map, n.id) && !(n.id in out)) out[n.id] = map[n.id]!;
  }
  for (const [id, value] of Object.entries(map)) {
    if (!(id in out)) out[id] = value;
  }
  return out;
}

function normaliseWorkspace(raw: Raw, now: number): Workspace {
  const nodes = Array.isArray(raw.nodes) ? (raw.nodes as CanvasNode[]) : [];
  const edges = Array.isArray(raw.edges) ? (raw.edges as CanvasEdge[]) : [];
  const storedConsoles = isRecord(raw.consoles) ? (raw.consoles as Record<string, Console>) : {};
  const storedTeams = isRecord(raw.teams) ? (raw.teams as Record<string, Team>) : {};
  const consoles: Record<string, Console> = {};
  for (const [id, c] of Object.entries(orderByNodes(storedConsoles, nodes, "terminal"))) {
    consoles[id] = resetConsole(c);
  }
  const loops = Array.isArray(raw.loops) ? raw.loops.filter(isRecord).map((l) => migrateLoop(l, now)) : [];
  return {
    ...(raw as unknown as Workspace),
    id: String(raw.id ?? ""),
    name: typeof raw.name === "string" ? raw.name : "",
    cwd: typeof raw.cwd === "string" ? raw.cwd : "",
    nodes,
    edges,
    consoles,
    teams: orderByNodes(storedTeams, nodes, "team"),
    loops,
  };
}

export function emptyWorkspace(id: string, name: string, cwd: string): Workspace {
  return { id, name, cwd, nodes: [], edges: [], consoles: {}, teams: {}, loops: [] };
}

/** The board of a first start: one workspace in the home folder. */
export function defaultBoard(homeDir: string, newId: IdSource): BoardDocument {
  const ws = emptyWorkspace(newId(ID_LEN), "Workspace 1", homeDir);
  return { workspaces: [ws], activeId: ws.id, presets: freshBuiltinPresets() };
}

/** What the store takes from the answer of the board load. */
export function normaliseDocument(
  raw: unknown,
  opts: { homeDir: string; now: number; newId: IdSource },
): BoardDocument {
  const workspacesRaw = isRecord(raw) && Array.isArray(raw.workspaces) ? raw.workspaces.filter(isRecord) : [];
  if (workspacesRaw.length === 0) return defaultBoard(opts.homeDir, opts.newId);
  const doc = raw as Raw;
  const workspaces = workspacesRaw.map((w) => normaliseWorkspace(w, opts.now));
  const activeId =
    nonEmptyString(doc.activeId) && workspaces.some((w) => w.id === doc.activeId) ? doc.activeId : workspaces[0]!.id;
  const presets =
    Array.isArray(doc.presets) && doc.presets.length > 0 ? (doc.presets as BoardDocument["presets"]) : freshBuiltinPresets();
  return { workspaces, activeId, presets };
}

/** A node as it is written: without the view flags `selected` and `dragging`. */
function storedNode(node: CanvasNode): CanvasNode {
  if (!("selected" in node) && !("dragging" in node)) return node;
  const { selected: _s, dragging: _d, ...rest } = node;
  return rest as CanvasNode;
}

/** The document the store saves: exactly these three fields. */
export function toStoredDocument(state: BoardDocument): BoardDocument {
  return {
    workspaces: state.workspaces.map((w) => ({ ...w, nodes: w.nodes.map(storedNode) })),
    activeId: state.activeId,
    presets: state.presets,
  };
}
