// Small pieces the orchestration features share: terminal output as plain
// text, console names and colours, looking consoles and loops up in the
// board, the JSON object inside an LLM reply, relative ages and bringing a
// console into view.

import type { IpcClient } from "../app/ipc/client";
import type { Clock } from "../app/clock";
import type { BoardStore } from "../board/boardStore";
import type { Console, Loop, Workspace } from "../board/types";
import { cliShortName } from "../board/composer";

export { cliShortName };

const ESC = "\x1b";

// Applied in this order: a later rule cleans up what an earlier one left.
// Each sequence is matched in its 7-bit form (ESC and a letter) and in its
// 8-bit form (one C1 control character).
const ST = `(?:${ESC}\\\\|\\x9c)`;
const ANSI_RULES: ReadonlyArray<[RegExp, string]> = [
  // Operating-system commands, ended by BEL or ST.
  [new RegExp(`(?:${ESC}\\]|\\x9d)[^\\x07${ESC}\\x9c]*(?:\\x07|${ST})`, "g"), ""],
  // Device-control, start-of-string, privacy and application strings, up to ST.
  [new RegExp(`(?:${ESC}[PX^_]|[\\x90\\x98\\x9e\\x9f])[\\s\\S]*?${ST}`, "g"), ""],
  // Control sequences: parameters, intermediates, one final byte.
  [new RegExp(`(?:${ESC}\\[|\\x9b)[\\x30-\\x3f]*[\\x20-\\x2f]*[\\x40-\\x7e]`, "g"), ""],
  // Two-character escapes (also the introducer of an unterminated OSC), the private ones such as
  // ESC 7 / ESC 8 (save and restore the cursor) and ESC = / ESC > (keypad modes) among them.
  [new RegExp(`${ESC}[\\x30-\\x3f\\x40-\\x5a\\x5c-\\x5f]`, "g"), ""],
  // Character-set designations.
  [new RegExp(`${ESC}[()*+][A-Za-z0-9]`, "g"), ""],
  [/\r\n?/g, "\n"],
  // Control characters but TAB and LF, DEL and the C1 range.
  [/[\x00-\x08\x0b-\x1f\x7f-\x9f]/g, ""],
  [/\n{3,}/g, "\n\n"],
];

/** Terminal output without its control sequences, with LF line ends and at most one blank line in a row. */
export function stripAnsi(text: string): string {
  let out = text;
  for (const [re, by] of ANSI_RULES) out = out.replace(re, by);
  return out;
}

/** The last component of a path ("/" stays "/"). */
export function baseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const parts = trimmed.split(/[/\\]/);
  const last = parts[parts.length - 1] ?? "";
  return last === "" ? path : last;
}

/** "now", "42s", "5m", "3h 12m", "2d"; "—" without a time. */
export function relativeAge(ms: number | null | undefined, now: number): string {
  if (!ms) return "—";
  const s = Math.max(0, Math.round((now - ms) / 1000));
  if (s < 5) return "now";
  if (s < 60) return `${s}s`;
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 24) return m % 60 === 0 ? `${h}h` : `${h}h ${m % 60}m`;
  return `${Math.floor(h / 24)}d`;
}

/** The end of the balanced object that starts at `start`, or -1. */
function objectEnd(text: string, start: number): number {
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return i;
  }
  return -1;
}

/** The first parseable JSON object in a text (code fences ignored), or null. */
export function firstJsonObject(text: string): Record<string, unknown> | null {
  const t = text.replace(/```(?:json)?/gi, "");
  for (let start = t.indexOf("{"); start >= 0; start = t.indexOf("{", start + 1)) {
    const end = objectEnd(t, start);
    if (end < 0) continue;
    try {
      const value: unknown = JSON.parse(t.slice(start, end + 1));
      if (value && typeof value === "object" && !Array.isArray(value)) return value as Record<string, unknown>;
    } catch {
      // Not JSON after all: try the next brace.
    }
  }
  return null;
}

/** The first workspace holding the console, with the console. */
export function findConsole(board: BoardStore, id: string): { workspace: Workspace; console: Console } | undefined {
  for (const workspace of board.getState().workspaces) {
    const c = workspace.consoles[id];
    if (c) return { workspace, console: c };
  }
  return undefined;
}

/** Merges the patch into the loop with that id, in whichever workspace holds it (one update). */
export function patchLoop(board: BoardStore, id: string, patch: Partial<Loop>): void {
  const { workspaces } = board.getState();
  let changed = false;
  const next = workspaces.map((w) => {
    if (!w.loops.some((l) => l.id === id)) return w;
    changed = true;
    return { ...w, loops: w.loops.map((l) => (l.id === id ? { ...l, ...patch } : l)) };
  });
  if (changed) board.setState({ workspaces: next });
}

/** "~" and "~/…" resolved against the home folder; anything else unchanged. */
export function expandTilde(path: string, home: string): string {
  if (path === "~") return home;
  if (path.startsWith("~/")) return home.replace(/\/$/, "") + path.slice(1);
  return path;
}

export function sleepMs(clock: Pick<Clock, "setTimeout">, ms: number): Promise<void> {
  return new Promise((resolve) => {
    clock.setTimeout(resolve, ms);
  });
}

/**
 * A colour of its own for every name: a 31-based hash of the UTF-16 code
 * units, kept as an unsigned 32-bit integer so that every part of the
 * colour stays within its range.
 */
export function nameColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  return `hsl(${20 + (h % 40)}, ${55 + (h % 30)}%, ${45 + (h % 15)}%)`;
}

/** The console's team colour when its team exists and has one, else its name's colour. */
export function consoleColor(ws: Pick<Workspace, "teams"> | undefined, c: Pick<Console, "name" | "teamId">): string {
  const team = c.teamId !== undefined ? ws?.teams[c.teamId] : undefined;
  return team?.color ? team.color : nameColor(c.name);
}

/** What `focusConsole` needs of the canvas. */
export interface CanvasView {
  fitView(opts: { nodes: { id: string }[]; duration: number; padding: number; maxZoom: number }): unknown;
}

export const FOCUS_FIT_MS = 450;
export const FOCUS_INPUT_DELAY_MS = 480;

/** Centres the console's card, selects it alone and then gives its terminal the keyboard. */
export function focusConsole(
  view: CanvasView,
  board: BoardStore,
  clock: Pick<Clock, "setTimeout">,
  id: string,
  doc: Document = document,
): void {
  void view.fitView({ nodes: [{ id }], duration: FOCUS_FIT_MS, padding: 0.25, maxZoom: 1.1 });
  const ws = board.getState().ws();
  if (ws) {
    const changes = ws.nodes
      .filter((n) => n.id === id || n.selected)
      .map((n) => ({ type: "select" as const, id: n.id, selected: n.id === id }));
    board.getState().onNodesChange(changes);
  }
  clock.setTimeout(() => {
    const card = [...doc.querySelectorAll<HTMLElement>(".react-flow__node")].find((n) => n.dataset.id === id);
    card?.querySelector<HTMLElement>(".xterm-helper-textarea")?.focus();
  }, FOCUS_INPUT_DELAY_MS);
}

/** The console's recent output as plain text, at most `max` characters; empty when it cannot be read. */
export async function scrollbackTail(pty: Pick<IpcClient["pty"], "scrollback">, id: string, max: number): Promise<string> {
  let raw = "";
  try {
    raw = await pty.scrollback(id);
  } catch {
    raw = "";
  }
  const text = stripAnsi(typeof raw === "string" ? raw : "");
  return max <= 0 ? "" : text.slice(-max);
}
