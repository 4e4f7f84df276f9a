// Handoffs: the end of one or more consoles' output summarised by the
// assistant into a brief, and the briefs typed into another console (an
// existing one, or a new one started for the purpose). A handoff runs at
// once or waits until every source has gone quiet. The queue lives in memory
// only; a reload forgets it.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { Clock } from "../app/clock";
import type { IpcClient } from "../app/ipc/client";
import { shownWorkspace, type BoardStore } from "../board/boardStore";
import { SHORT_ID_LEN, type IdSource } from "../board/ids";
import { errorText, type HudStore } from "./hud";
import { findConsole, scrollbackTail, sleepMs } from "./helpers";
import { sendToConsoles } from "./planner";

export const HANDOFF_TICK_MS = 1000;
export const HANDOFF_MAX_WAIT_MS = 14_400_000;
export const HANDOFF_SCROLLBACK_CHARS = 40_000;
export const NEW_CONSOLE_WAIT_MS = 60_000;
export const NEW_CONSOLE_POLL_MS = 500;

export const NO_OUTPUT_SUMMARY = "(no session output captured)";

export type HandoffTarget = { kind: "console"; id: string } | { kind: "new"; cliId: string };
export type HandoffState = "waiting" | "running" | "done" | "failed" | "cancelled";

export interface HandoffItem {
  id: string;
  sources: string[];
  target: HandoffTarget;
  note: string;
  wait: boolean;
  createdMs: number;
  state: HandoffState;
  message?: string;
}

export type HandoffFields = Pick<HandoffItem, "sources" | "target" | "note" | "wait">;

export interface HandoffQueueState {
  items: HandoffItem[];
  /** Queues a handoff; one that does not wait starts delivering at once. Answers its id. */
  start(fields: HandoffFields): string;
  cancel(id: string): void;
  clearFinished(): void;
  /** Merges the fields into the item with that id. */
  patch(id: string, fields: Partial<HandoffItem>): void;
  /** Delivers a waiting item (nothing for any other). */
  deliver(id: string): Promise<void>;
  /** One pass over the waiting items: time-outs, removed sources, sources that went quiet. */
  checkWaiting(): void;
  /** Runs `checkWaiting` every second until the answered function is called. */
  startTicker(): () => void;
}

export type HandoffQueue = UseBoundStore<StoreApi<HandoffQueueState>>;

export interface HandoffDeps {
  board: BoardStore;
  hud: Pick<HudStore, "getState">;
  llm: Pick<IpcClient["llm"], "ask">;
  pty: Pick<IpcClient["pty"], "scrollback">;
  clock: Clock;
  newId: IdSource;
}

/** A console's name in any workspace, else its id. */
export function consoleName(board: BoardStore, id: string): string {
  return findConsole(board, id)?.console.name ?? id;
}

export function summaryPrompt(name: string, cwd: string, output: string): string {
  return (
    "Summarize this coding agent session into a concise handoff brief for another agent who will continue the work.\n" +
    "Use these sections (short bullet points, no fluff): Goal, What was done, Files touched, Open issues, Next steps.\n" +
    "Be concrete: file paths, commands, error messages. Ignore terminal UI noise.\n\n" +
    `<session agent="${name}" cwd="${cwd}">\n${output}\n</session>`
  );
}

/** The text typed into the target: the source blocks, then the note when there is one. */
export function handoffText(blocks: readonly string[], note: string): string {
  let text = blocks.join("\n\n---\n\n");
  if (note.trim() !== "") text += `\n\nNote: ${note.trim()}`;
  return text;
}

const isQuiet = (status: string) => status === "resting" || status === "exited";
const isReady = (status: string) => status === "resting" || status === "needs_you";

export function createHandoffQueue(deps: HandoffDeps): HandoffQueue {
  const { board, hud, llm, pty, clock, newId } = deps;

  return create<HandoffQueueState>()((set, get) => {
    const stateOf = (id: string) => get().items.find((i) => i.id === id)?.state;

    async function summarise(id: string): Promise<string> {
      const output = await scrollbackTail(pty, id, HANDOFF_SCROLLBACK_CHARS);
      if (output.trim() === "") return NO_OUTPUT_SUMMARY;
      const found = findConsole(board, id);
      const prompt = summaryPrompt(found?.console.name ?? id, found?.console.cwd ?? "", output);
      return (await llm.ask(prompt)).trim();
    }

    /** Adds the new target console beside the first source and waits (a while) until it is ready. */
    async function startConsole(item: HandoffItem, cliId: string): Promise<string> {
      get().patch(item.id, { message: "Starting new console…" });
      const first = item.sources[0] !== undefined ? findConsole(board, item.sources[0]) : undefined;
      const state = board.getState();
      const shown = shownWorkspace(state);
      // The console is added to the shown workspace: it joins the source's team only when that team is there.
      const teamId = first?.console.teamId;
      const id = state.addConsole({
        cliId,
        cwd: first?.console.cwd ?? shown?.cwd,
        ...(teamId !== undefined && shown?.teams[teamId] ? { teamId } : {}),
      });
      const until = clock.now() + NEW_CONSOLE_WAIT_MS;
      while (clock.now() < until) {
        const status = findConsole(board, id)?.console.status;
        if (status !== undefined && isReady(status)) break;
        await sleepMs(clock, NEW_CONSOLE_POLL_MS);
      }
      return id;
    }

    async function deliver(id: string): Promise<void> {
      const item = get().items.find((i) => i.id === id);
      if (!item || item.state !== "waiting") return;
      get().patch(id, { state: "running", message: "Summarizing…" });
      const names = item.sources.map((s) => consoleName(board, s));
      try {
        const blocks: string[] = [];
        for (const [i, source] of item.sources.entries()) {
          if (stateOf(id) === "cancelled") return;
          get().patch(id, { message: `Summarizing ${names[i]}…` });
          blocks.push(`Handoff from ${names[i]}:\n${await summarise(source)}`);
        }
        if (stateOf(id) === "cancelled") return;
        const targetId = item.target.kind === "console" ? item.target.id : await startConsole(item, item.target.cliId);
        const targetName = consoleName(board, targetId);
        // Through the board's sanitised send: the summaries are outside text.
        const [outcome] = await sendToConsoles(board, [targetId], handoffText(blocks, item.note));
        if (outcome && !outcome.ok) throw outcome.error ?? "send failed";
        get().patch(id, { state: "done", message: `Delivered to ${targetName}` });
        hud.getState().showResult(
          `Handoff delivered to ${targetName}`,
          names.map((who) => ({ who, text: "summarized", tone: "ok" as const })),
        );
      } catch (err) {
        get().patch(id, { state: "failed", message: errorText(err) });
        hud.getState().showError("Handoff failed", err);
      }
    }

    return {
      items: [],
      start: (fields) => {
        const id = newId(SHORT_ID_LEN);
        const item: HandoffItem = { id, ...fields, sources: [...fields.sources], createdMs: clock.now(), state: "waiting" };
        set({ items: [...get().items, item] });
        if (!fields.wait) void deliver(id);
        return id;
      },
      cancel: (id) => get().patch(id, { state: "cancelled" }),
      clearFinished: () => set({ items: get().items.filter((i) => i.state === "waiting" || i.state === "running") }),
      patch: (id, fields) => {
        const items = get().items;
        if (!items.some((i) => i.id === id)) return;
        set({ items: items.map((i) => (i.id === id ? { ...i, ...fields } : i)) });
      },
      deliver,
      checkWaiting: () => {
        const now = clock.now();
        for (const item of get().items) {
          if (item.state !== "waiting" || !item.wait) continue;
          const sources = item.sources.map((s) => findConsole(board, s)?.console);
          if (now - item.createdMs > HANDOFF_MAX_WAIT_MS) {
            get().patch(item.id, { state: "failed", message: "Timed out after 4h" });
          } else if (sources.some((c) => c === undefined)) {
            get().patch(item.id, { state: "failed", message: "A source console was removed" });
          } else if (sources.every((c) => c !== undefined && isQuiet(c.status))) {
            void deliver(item.id);
          }
        }
      },
      startTicker: () => {
        let stopped = false;
        let timer = clock.setTimeout(function tick() {
          if (stopped) return;
          get().checkWaiting();
          timer = clock.setTimeout(tick, HANDOFF_TICK_MS);
        }, HANDOFF_TICK_MS);
        return () => {
          stopped = true;
          clock.clearTimeout(timer);
        };
      },
    };
  });
}
