// The board store: the board document in memory with every operation on it,
// the load at start and the save after each burst of changes.

import { addEdge, applyEdgeChanges, applyNodeChanges, type Connection, type EdgeChange, type NodeChange } from "@xyflow/react";
import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { IpcClient } from "../app/ipc/client";
import type { ConsoleStatus } from "../app/ipc/types";
import { sleep, type Clock } from "../app/clock";
import { errorText } from "./errors";
import { defaultBoard, emptyWorkspace, normaliseDocument, toStoredDocument } from "./document";
import { findFreeSpot, initialNodePosition } from "./geometry";
import { ID_LEN, type IdSource } from "./ids";
import { defaultAgentNames, freshBuiltinPresets } from "./names";
import { bracketedPaste } from "./paste";
import { cliEntryOrDefault } from "../terminals/catalog";
import type {
  CanvasNode,
  Console,
  Loop,
  NodeData,
  Point,
  Size,
  Team,
  TeamPreset,
  Workspace,
} from "./types";

export const SAVE_DELAY_MS = 600;
export const SUBMIT_DELAY_MS = 120;
export const TERMINAL_SIZE: Size = { width: 520, height: 340 };

export interface AddConsoleFields {
  id?: string;
  name?: string;
  cliId?: string;
  command?: string;
  args?: string[];
  cwd?: string;
  teamId?: string;
  rolePrompt?: string;
  worktree?: string;
}

export type LoopFields = Omit<Loop, "id" | "runs"> & { runs?: number };

export interface BoardData {
  loaded: boolean;
  workspaces: Workspace[];
  activeId: string;
  presets: TeamPreset[];
  homeDir: string;
  /** Set when the stored board could not be read; nothing is saved then. */
  loadError: string | null;
}

export interface BoardState extends BoardData {
  ws(): Workspace | undefined;
  consoleByName(name: string): Console | undefined;
  teamConsoles(teamId: string): Console[];
  activeConsoles(): Console[];

  /** Reads the saved board; the home folder may still be on its way (both are asked for at once). */
  init(homeDir: string | PromiseLike<string>): Promise<void>;
  addWorkspace(name?: string): string;
  renameWorkspace(id: string, name: string): void;
  removeWorkspace(id: string): void;
  setActive(id: string): void;
  setWorkspaceCwd(cwd: string): void;

  onNodesChange(changes: NodeChange<CanvasNode>[]): void;
  onEdgesChange(changes: EdgeChange[]): void;
  onConnect(connection: Connection): void;

  addNode(type: string, data?: NodeData, position?: Point, size?: Size): string;
  updateNodeData(id: string, patch: NodeData): void;
  removeNode(id: string): Promise<void>;

  addConsole(fields?: AddConsoleFields, position?: Point): string;
  updateConsole(id: string, patch: Partial<Console>): void;
  removeConsole(id: string): Promise<void>;
  setStatus(id: string, status: ConsoleStatus, detail?: string, sessionId?: string): void;
  sendToConsole(id: string, text: string, submit?: boolean): Promise<void>;
  broadcast(ids: string[], text: string): Promise<void>;
  pauseAll(): Promise<void>;
  resumeAll(): Promise<void>;

  addTeam(fields: Omit<Team, "id">): string;
  updateTeam(id: string, patch: Partial<Team>): void;
  removeTeam(id: string): void;
  assignToTeam(consoleId: string, teamId?: string): void;

  applyPreset(id: string): void;
  savePreset(preset: TeamPreset): void;

  addLoop(fields: LoopFields): string;
  updateLoop(id: string, patch: Partial<Loop>): void;
  removeLoop(id: string): void;

  /** Sends a save that is still waiting for its delay now (page leaving, window closing); settles when it is written. */
  flushPendingSave(): Promise<void>;
}

export type BoardStore = UseBoundStore<StoreApi<BoardState>>;

export interface BoardDeps {
  ipc: Pick<IpcClient, "pty" | "state">;
  clock: Clock;
  newId: IdSource;
  logger?: Pick<typeof console, "warn" | "error">;
}

/**
 * Console fields that describe the running session rather than the board:
 * a load resets or refreshes them (the session reports them again), so a
 * change of them alone is not worth a save.
 */
export const RUNTIME_CONSOLE_FIELDS: ReadonlySet<string> = new Set(["status", "statusDetail", "lastActivityMs", "pid", "paused"]);

function sameExcept(a: object, b: object, skip: (key: string) => boolean): boolean {
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  for (const k of Object.keys(ra)) if (!skip(k) && ra[k] !== rb[k]) return false;
  for (const k of Object.keys(rb)) if (!skip(k) && !(k in ra)) return false;
  return true;
}

/** Two states whose stored documents differ at most in the consoles' runtime fields. */
export function onlyRuntimeChanged(prev: BoardData, next: BoardData): boolean {
  if (prev.activeId !== next.activeId || prev.presets !== next.presets) return false;
  if (prev.workspaces === next.workspaces) return true;
  if (prev.workspaces.length !== next.workspaces.length) return false;
  return next.workspaces.every((w, i) => {
    const p = prev.workspaces[i]!;
    if (p === w) return true;
    if (!sameExcept(p, w, (k) => k === "consoles")) return false;
    const before = Object.keys(p.consoles);
    const after = Object.keys(w.consoles);
    if (before.length !== after.length || before.some((id, j) => after[j] !== id)) return false;
    return after.every((id) => {
      const a = p.consoles[id]!;
      const b = w.consoles[id]!;
      return a === b || sameExcept(a, b, (k) => RUNTIME_CONSOLE_FIELDS.has(k));
    });
  });
}

/** Merges a patch; members given as undefined are removed. */
function merged<T extends object>(record: T, patch: Partial<T>): T {
  const out = { ...record, ...patch } as Record<string, unknown>;
  for (const [k, v] of Object.entries(patch)) if (v === undefined) delete out[k];
  return out as T;
}

/** After a resize, a node's `style` keeps holding its explicit size. */
function withSizedStyles(nodes: CanvasNode[], changes: NodeChange<CanvasNode>[]): CanvasNode[] {
  const resized = new Set(changes.filter((c) => c.type === "dimensions" && c.setAttributes).map((c) => (c as { id: string }).id));
  if (resized.size === 0) return nodes;
  return nodes.map((n) => {
    if (!resized.has(n.id)) return n;
    const style = { ...(n.style ?? {}) };
    if (n.width !== undefined) style.width = n.width;
    if (n.height !== undefined) style.height = n.height;
    return { ...n, style };
  });
}

// Derived lists, cached by the identity of the record they come from, so a
// selector answers the same array until the consoles actually change.
const consoleLists = new WeakMap<Record<string, Console>, Console[]>();
const teamLists = new WeakMap<Record<string, Console>, Map<string, Console[]>>();
const EMPTY: Console[] = [];

export function consoleList(consoles: Record<string, Console> | undefined): Console[] {
  if (!consoles) return EMPTY;
  let list = consoleLists.get(consoles);
  if (!list) {
    list = Object.values(consoles);
    consoleLists.set(consoles, list);
  }
  return list;
}

export function teamConsoleList(consoles: Record<string, Console> | undefined, teamId: string): Console[] {
  if (!consoles) return EMPTY;
  let byTeam = teamLists.get(consoles);
  if (!byTeam) {
    byTeam = new Map();
    teamLists.set(consoles, byTeam);
  }
  let list = byTeam.get(teamId);
  if (!list) {
    list = consoleList(consoles).filter((c) => c.teamId === teamId);
    byTeam.set(teamId, list);
  }
  return list;
}

export function shownWorkspace(state: Pick<BoardData, "workspaces" | "activeId">): Workspace | undefined {
  return state.workspaces.find((w) => w.id === state.activeId);
}

/** Selector: the shown workspace's consoles in creation order (stable). */
export function selectActiveConsoles(state: BoardData): Console[] {
  return consoleList(shownWorkspace(state)?.consoles);
}

export function createBoardStore(deps: BoardDeps): BoardStore {
  const { ipc, clock, newId } = deps;
  const logger = deps.logger ?? console;

  const store = create<BoardState>()((set, get) => {
    /** Replaces the shown workspace with `fn` of it (nothing when none is shown). */
    const updateShown = (fn: (ws: Workspace) => Workspace): void => {
      const { workspaces, activeId } = get();
      const i = workspaces.findIndex((w) => w.id === activeId);
      if (i < 0) return;
      const next = fn(workspaces[i]!);
      if (next === workspaces[i]) return;
      const list = workspaces.slice();
      list[i] = next;
      set({ workspaces: list });
    };

    /** Replaces every workspace holding the console. */
    const updateHolding = (consoleId: string, fn: (ws: Workspace) => Workspace): void => {
      const { workspaces } = get();
      let changed = false;
      const list = workspaces.map((w) => {
        if (!(consoleId in w.consoles)) return w;
        const next = fn(w);
        if (next !== w) changed = true;
        return next;
      });
      if (changed) set({ workspaces: list });
    };

    /** A new card: its id, and a position moved off other cards (team frames stay put). */
    const makeNode = (nodes: CanvasNode[], type: string, data: NodeData, position?: Point, size?: Size): CanvasNode => {
      const id = typeof data.id === "string" && data.id !== "" ? data.id : newId(ID_LEN);
      let pos = initialNodePosition(nodes.length, position);
      if (type !== "team") pos = findFreeSpot(nodes, pos, size);
      const node: CanvasNode = { id, type, position: pos, data };
      if (size) {
        node.width = size.width;
        node.height = size.height;
        node.style = { width: size.width, height: size.height };
      }
      return node;
    };

    const sendOne = async (id: string, text: string, submit: boolean): Promise<void> => {
      await ipc.pty.write(id, bracketedPaste(text));
      if (!submit) return;
      await sleep(clock, SUBMIT_DELAY_MS);
      await ipc.pty.write(id, "\r");
    };

    return {
      loaded: false,
      workspaces: [],
      activeId: "",
      presets: freshBuiltinPresets(),
      homeDir: "",
      loadError: null,

      ws: () => shownWorkspace(get()),
      consoleByName: (name) => {
        const lower = name.toLowerCase();
        return consoleList(get().ws()?.consoles).find((c) => c.name.toLowerCase() === lower);
      },
      teamConsoles: (teamId) => teamConsoleList(get().ws()?.consoles, teamId),
      activeConsoles: () => selectActiveConsoles(get()),

      init: async (home) => {
        let stored: unknown = null;
        let loadError: string | null = null;
        const reading = ipc.state.load("board").then(
          (value) => ({ ok: true as const, value }),
          (err: unknown) => ({ ok: false as const, err }),
        );
        const homeDir = await home;
        const read = await reading;
        if (read.ok) stored = read.value;
        else {
          loadError = errorText(read.err);
          logger.error("board load failed; changes will not be saved", read.err);
        }
        const doc =
          loadError === null
            ? normaliseDocument(stored, { homeDir, now: clock.now(), newId })
            : defaultBoard(homeDir, newId);
        set({ ...doc, homeDir, loadError, loaded: true });
      },

      addWorkspace: (name) => {
        const { workspaces, homeDir } = get();
        const id = newId(ID_LEN);
        const cwd = get().ws()?.cwd ?? homeDir;
        const ws = emptyWorkspace(id, name ?? `Workspace ${workspaces.length + 1}`, cwd);
        set({ workspaces: [...workspaces, ws], activeId: id });
        return id;
      },
      renameWorkspace: (id, name) => {
        set({ workspaces: get().workspaces.map((w) => (w.id === id ? { ...w, name } : w)) });
      },
      removeWorkspace: (id) => {
        const { workspaces, activeId } = get();
        const target = workspaces.find((w) => w.id === id);
        if (!target || workspaces.length <= 1) return;
        for (const cid of Object.keys(target.consoles)) {
          ipc.pty.kill(cid).catch(() => {});
        }
        const rest = workspaces.filter((w) => w.id !== id);
        set({ workspaces: rest, activeId: activeId === id ? rest[0]!.id : activeId });
      },
      setActive: (id) => set({ activeId: id }),
      setWorkspaceCwd: (cwd) => updateShown((w) => ({ ...w, cwd })),

      onNodesChange: (changes) => {
        if (changes.length === 0) return;
        updateShown((w) => ({ ...w, nodes: withSizedStyles(applyNodeChanges(changes, w.nodes), changes) }));
      },
      onEdgesChange: (changes) => {
        if (changes.length === 0) return;
        updateShown((w) => ({ ...w, edges: applyEdgeChanges(changes, w.edges) }));
      },
      onConnect: (connection) => {
        updateShown((w) => {
          const edges = addEdge({ ...connection, animated: true }, w.edges);
          return edges === w.edges ? w : { ...w, edges };
        });
      },

      addNode: (type, data = {}, position, size) => {
        const node = makeNode(get().ws()?.nodes ?? [], type, data, position, size);
        updateShown((w) => ({ ...w, nodes: [...w.nodes, node] }));
        return node.id;
      },
      updateNodeData: (id, patch) => {
        updateShown((w) => {
          if (!w.nodes.some((n) => n.id === id)) return w;
          return { ...w, nodes: w.nodes.map((n) => (n.id === id ? { ...n, data: merged(n.data, patch) } : n)) };
        });
      },
      removeNode: async (id) => {
        const ws = get().ws();
        if (ws && id in ws.consoles) {
          await get().removeConsole(id);
          return;
        }
        updateShown((w) => ({
          ...w,
          nodes: w.nodes.filter((n) => n.id !== id),
          edges: w.edges.filter((e) => e.source !== id && e.target !== id),
        }));
      },

      addConsole: (fields = {}, position) => {
        const ws = get().ws();
        const entry = cliEntryOrDefault(fields.cliId ?? "claude");
        const consoles = consoleList(ws?.consoles);
        let name = fields.name;
        if (name === undefined || name === "") {
          const taken = new Set(consoles.map((c) => c.name));
          name = defaultAgentNames.find((n) => !taken.has(n)) ?? `Agent ${taken.size + 1}`;
        }
        const id = fields.id ?? newId(ID_LEN);
        const c: Console = {
          id,
          name,
          cliId: entry.id,
          command: fields.command ?? entry.command,
          args: fields.args ?? [...entry.args],
          cwd: fields.cwd ?? ws?.cwd ?? "",
          status: "starting",
        };
        if (fields.teamId !== undefined) c.teamId = fields.teamId;
        if (fields.rolePrompt !== undefined) c.rolePrompt = fields.rolePrompt;
        if (fields.worktree !== undefined) c.worktree = fields.worktree;
        updateShown((w) => {
          const node = makeNode(w.nodes, "terminal", { id }, position, TERMINAL_SIZE);
          return { ...w, consoles: { ...w.consoles, [id]: c }, nodes: [...w.nodes, node] };
        });
        return id;
      },
      updateConsole: (id, patch) => {
        updateHolding(id, (w) => ({ ...w, consoles: { ...w.consoles, [id]: merged(w.consoles[id]!, patch) } }));
      },
      removeConsole: async (id) => {
        try {
          await ipc.pty.kill(id);
        } catch {
          // The session may already be gone; the console goes either way.
        }
        updateHolding(id, (w) => {
          const gone = w.consoles[id]!;
          const { [id]: _removed, ...consoles } = w.consoles;
          let teams = w.teams;
          let nodes = w.nodes.filter((n) => n.id !== id);
          const teamId = gone.teamId;
          if (teamId !== undefined && !Object.values(consoles).some((c) => c.teamId === teamId)) {
            const { [teamId]: _team, ...restTeams } = w.teams;
            teams = restTeams;
            nodes = nodes.filter((n) => n.id !== teamId);
          }
          const edges = w.edges.filter((e) => e.source !== id && e.target !== id);
          const loops: Loop[] = [];
          for (const loop of w.loops) {
            if (loop.target?.type !== "pick" || !loop.target.consoleIds.includes(id)) {
              loops.push(loop);
              continue;
            }
            const consoleIds = loop.target.consoleIds.filter((c) => c !== id);
            if (consoleIds.length > 0) loops.push({ ...loop, target: { type: "pick", consoleIds } });
          }
          return { ...w, consoles, teams, nodes, edges, loops };
        });
      },
      setStatus: (id, status, detail, sessionId) => {
        const patch: Partial<Console> = { status, statusDetail: detail, lastActivityMs: clock.now() };
        if (sessionId) patch.sessionId = sessionId;
        get().updateConsole(id, patch);
      },
      sendToConsole: (id, text, submit = true) => sendOne(id, text, submit),
      broadcast: async (ids, text) => {
        await Promise.all(ids.map((id) => sendOne(id, text, true)));
      },
      pauseAll: async () => {
        const ids = Object.keys(get().ws()?.consoles ?? {});
        await Promise.all(ids.map((id) => ipc.pty.pause(id).catch(() => {})));
        for (const id of ids) get().updateConsole(id, { paused: true });
      },
      resumeAll: async () => {
        const ids = Object.keys(get().ws()?.consoles ?? {});
        await Promise.all(ids.map((id) => ipc.pty.resume(id).catch(() => {})));
        for (const id of ids) get().updateConsole(id, { paused: false });
      },

      addTeam: (fields) => {
        const id = newId(ID_LEN);
        updateShown((w) => ({ ...w, teams: { ...w.teams, [id]: { ...fields, id } } }));
        return id;
      },
      updateTeam: (id, patch) => {
        updateShown((w) => (w.teams[id] ? { ...w, teams: { ...w.teams, [id]: merged(w.teams[id]!, patch) } } : w));
      },
      removeTeam: (id) => {
        updateShown((w) => {
          if (!w.teams[id]) return w;
          const { [id]: _t, ...teams } = w.teams;
          const consoles: Record<string, Console> = {};
          for (const [cid, c] of Object.entries(w.consoles)) {
            consoles[cid] = c.teamId === id ? merged(c, { teamId: undefined }) : c;
          }
          return { ...w, teams, consoles, nodes: w.nodes.filter((n) => n.id !== id) };
        });
      },
      assignToTeam: (consoleId, teamId) => get().updateConsole(consoleId, { teamId }),

      applyPreset: (id) => {
        const preset = get().presets.find((p) => p.id === id);
        const ws = get().ws();
        if (!preset || !ws) return;
        let x0 = 100;
        let y = 100;
        if (ws.nodes.length > 0) {
          x0 = Math.max(...ws.nodes.map((n) => n.position.x + (n.width ?? n.measured?.width ?? 520))) + 120;
          y = Math.min(...ws.nodes.map((n) => n.position.y));
        }
        for (const team of preset.teams) {
          const teamId = get().addTeam({ name: team.name, role: team.role, color: team.color });
          for (let i = 0; i < team.count; i++) {
            const fields: AddConsoleFields = { cliId: team.cliId, teamId };
            if (team.rolePrompt) fields.rolePrompt = team.rolePrompt;
            get().addConsole(fields, { x: x0 + i * 560, y });
          }
          y += 400;
        }
      },
      savePreset: (preset) => {
        set({ presets: [...get().presets.filter((p) => p.id !== preset.id), preset] });
      },

      addLoop: (fields) => {
        const id = newId(ID_LEN);
        updateShown((w) => ({ ...w, loops: [...w.loops, { ...fields, id, runs: 0 } as Loop] }));
        return id;
      },
      updateLoop: (id, patch) => {
        updateShown((w) =>
          w.loops.some((l) => l.id === id) ? { ...w, loops: w.loops.map((l) => (l.id === id ? merged(l, patch) : l)) } : w,
        );
      },
      removeLoop: (id) => {
        updateShown((w) => (w.loops.some((l) => l.id === id) ? { ...w, loops: w.loops.filter((l) => l.id !== id) } : w));
      },

      flushPendingSave: () => flush(),
    };
  });

  // Save 600 ms after the last change of the document, but only once a load
  // has answered: a board that failed to load is never written over. What
  // the sessions report (status, activity, pid, paused) alone schedules no
  // save; the next save carries it along.
  let pending: { handle: unknown; state: BoardState } | null = null;
  const send = (state: BoardState): Promise<void> =>
    ipc.state.save("board", toStoredDocument(state)).then(
      () => undefined,
      () => {
        // Ignored: the next change saves again.
      },
    );
  const flush = (): Promise<void> => {
    if (!pending) return Promise.resolve();
    clock.clearTimeout(pending.handle);
    const { state } = pending;
    pending = null;
    return send(state);
  };
  store.subscribe((state, prev) => {
    if (!state.loaded || state.loadError !== null) return;
    if (prev.loaded && onlyRuntimeChanged(prev, state)) {
      if (pending) pending.state = state;
      return;
    }
    if (pending) clock.clearTimeout(pending.handle);
    const entry: { handle: unknown; state: BoardState } = {
      state,
      handle: clock.setTimeout(() => {
        if (pending === entry) pending = null;
        void send(entry.state);
      }, SAVE_DELAY_MS),
    };
    pending = entry;
  });

  return store;
}
