// The command bar's state and routing: the input line, its history, focus
// requests from elsewhere (Ctrl+K, dictation), @mentions and the way one
// submitted line reaches a command handler or the addressed consoles.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { BoardStore } from "../board/boardStore";
import { consoleList } from "../board/boardStore";
import type { CommandHandler } from "../board/features/types";
import type { Console, PresetTeam, TeamPreset, Workspace } from "../board/types";

export const HISTORY_LIMIT = 50;

/** "@" at the start or after white space, then a name of letters, digits, "_", "." or "-". */
const MENTION = /(^|\s)@([A-Za-z0-9_.-]+)/g;

export interface Mentions {
  targets: string[];
  rest: string;
}

/** Takes the mentions that name "all", a console or a team out of the line; the rest stays as typed. */
export function parseMentions(ws: Workspace | undefined, text: string): Mentions {
  const consoles = consoleList(ws?.consoles);
  const teams = Object.values(ws?.teams ?? {});
  const targets: string[] = [];
  const add = (id: string) => {
    if (!targets.includes(id)) targets.push(id);
  };
  const stripped = text.replace(MENTION, (whole, before: string, name: string) => {
    const lower = name.toLowerCase();
    if (lower === "all") {
      for (const c of consoles) add(c.id);
      return before;
    }
    const c = consoles.find((x) => x.name.toLowerCase() === lower);
    if (c) {
      add(c.id);
      return before;
    }
    const team = teams.find((t) => t.name.toLowerCase() === lower);
    if (team) {
      for (const m of consoles) if (m.teamId === team.id) add(m.id);
      return before;
    }
    return whole;
  });
  return { targets, rest: stripped.replace(/\s{2,}/g, " ").trim() };
}

/** The history with the line moved (or added) to the newest place, at most 50 entries. */
export function pushHistory(history: readonly string[], line: string): string[] {
  return [...history.filter((h) => h !== line), line].slice(-HISTORY_LIMIT);
}

export interface RouteDeps {
  board: BoardStore;
  /** The command handlers of the feature modules, in module order. */
  handlers: () => readonly CommandHandler[];
  logger?: Pick<typeof console, "warn">;
}

/**
 * Routes one line: handlers in order until one takes it; else the text is
 * typed into the mentioned consoles, or into every console of the shown
 * workspace. A typing failure rejects.
 */
export async function routeCommand(deps: RouteDeps, text: string): Promise<void> {
  const logger = deps.logger ?? console;
  const line = text.trim();
  if (line === "") return;
  const { targets, rest } = parseMentions(deps.board.getState().ws(), line);
  if (rest === "") return;
  for (const handler of deps.handlers()) {
    try {
      if (await handler(rest, { targets })) return;
    } catch (err) {
      logger.warn("command handler failed", err);
    }
  }
  const ids = targets.length > 0 ? targets : Object.keys(deps.board.getState().ws()?.consoles ?? {});
  if (ids.length === 0) return;
  await deps.board.getState().broadcast(ids, rest);
}

export interface CommandBarState {
  text: string;
  history: string[];
  /** Raised by one on every focus request; the bar focuses its input each time. */
  focusSignal: number;
  setText(text: string): void;
  submit(text?: string): Promise<void>;
  focus(): void;
}

export type CommandBarStore = UseBoundStore<StoreApi<CommandBarState>>;

export function createCommandBarStore(deps: RouteDeps): CommandBarStore {
  return create<CommandBarState>()((set, get) => ({
    text: "",
    history: [],
    focusSignal: 0,
    setText: (text) => set({ text }),
    submit: async (given) => {
      const line = (given ?? get().text).trim();
      if (line === "") return;
      set({ text: "", history: pushHistory(get().history, line) });
      await routeCommand(deps, line);
    },
    focus: () => set({ focusSignal: get().focusSignal + 1 }),
  }));
}

// ---------------------------------------------------------------------------
// The input's helpers: mention completion, the history walk, saving a layout.

export interface MentionQuery {
  /** Where the "@" stands. */
  start: number;
  /** The name typed so far, lower-cased (may be empty). */
  query: string;
}

/** The mention being typed just before the caret, or null. */
export function mentionQuery(text: string, caret: number): MentionQuery | null {
  const m = /(^|\s)@([A-Za-z0-9_.-]*)$/.exec(text.slice(0, caret));
  if (!m) return null;
  return { start: m.index + m[1]!.length, query: m[2]!.toLowerCase() };
}

export interface MentionCandidate {
  kind: "all" | "team" | "console";
  label: string;
  hint: string;
  color?: string;
}

export const MENTION_LIMIT = 8;

/** "all", then teams, then consoles whose names begin with the query; at most 8. */
export function mentionCandidates(ws: Workspace | undefined, query: string, addressedCount: number): MentionCandidate[] {
  const consoles = consoleList(ws?.consoles);
  const teams = Object.values(ws?.teams ?? {});
  const all: MentionCandidate[] = [
    { kind: "all", label: "all", hint: `${addressedCount} consoles` },
    ...teams.map((t) => ({
      kind: "team" as const,
      label: t.name,
      hint: `team · ${consoles.filter((c) => c.teamId === t.id).length}`,
      color: t.color,
    })),
    ...consoles.map((c) => {
      const team = c.teamId !== undefined ? ws?.teams[c.teamId] : undefined;
      return { kind: "console" as const, label: c.name, hint: team ? `${c.cliId} · ${team.name}` : c.cliId };
    }),
  ];
  return all.filter((c) => c.label.toLowerCase().startsWith(query)).slice(0, MENTION_LIMIT);
}

/** The text with the mention being typed replaced by "@label "; the caret goes after the blank. */
export function acceptMention(text: string, caret: number, q: MentionQuery, label: string): { text: string; caret: number } {
  const head = `${text.slice(0, q.start)}@${label} `;
  return { text: head + text.slice(caret), caret: head.length };
}

export interface HistoryWalk {
  /** The entry shown, or null when no walk is under way. */
  index: number | null;
}

/**
 * One step of the history walk: Up goes to older entries (stopping at the
 * oldest), Down to newer ones; Down past the newest ends the walk with an
 * empty input. Answers null when the key is not the walk's.
 */
export function historyStep(
  history: readonly string[],
  walk: HistoryWalk,
  dir: "up" | "down",
  input: { text: string; caret: number; selection: boolean },
): { index: number | null; text: string } | null {
  if (dir === "up") {
    if (history.length === 0 || input.selection || input.text.slice(0, input.caret).includes("\n")) return null;
    if (walk.index === null && input.text.includes("\n")) return null;
    const index = walk.index === null ? history.length - 1 : Math.max(0, walk.index - 1);
    return { index, text: history[index]! };
  }
  if (walk.index === null) return null;
  const index = walk.index + 1;
  if (index >= history.length) return { index: null, text: "" };
  return { index, text: history[index]! };
}

/**
 * The shown workspace as a preset: one entry per team with consoles, and
 * "SOLO" for consoles without an existing team; null when there is nothing.
 */
export function presetFromWorkspace(ws: Workspace | undefined, name: string, id: string): TeamPreset | null {
  if (!ws) return null;
  const consoles = consoleList(ws.consoles);
  const teams: PresetTeam[] = [];
  const entry = (members: Console[], base: Omit<PresetTeam, "count" | "cliId" | "rolePrompt">, rolePrompt: string) => ({
    ...base,
    count: members.length,
    cliId: members[0]?.cliId || "claude",
    rolePrompt,
  });
  for (const t of Object.values(ws.teams)) {
    const members = consoles.filter((c) => c.teamId === t.id);
    if (members.length === 0) continue;
    const prompt = members.find((c) => (c.rolePrompt ?? "") !== "")?.rolePrompt ?? "";
    teams.push(entry(members, { name: t.name, role: t.role, color: t.color }, prompt));
  }
  const solo = consoles.filter((c) => c.teamId === undefined || !ws.teams[c.teamId]);
  if (solo.length > 0) teams.push(entry(solo, { name: "SOLO", role: "Unassigned consoles", color: "#9b8f84" }, ""));
  if (teams.length === 0) return null;
  return { id, name: name.trim() || `${ws.name} layout`, teams };
}
