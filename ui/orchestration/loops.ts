// The loops engine: re-sends a loop's instruction to its consoles on a
// schedule, after a quiet spell or when their output matches, judges the
// loop's goal after each run and retires loops that are done. Engine state
// lives in memory only; the loops themselves are board records.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { Clock, TimerHandle } from "../app/clock";
import type { IpcClient } from "../app/ipc/client";
import type { BoardStore } from "../board/boardStore";
import type { Console, Loop, LoopGoal, Workspace } from "../board/types";
import type { ConsoleOutput } from "../terminals/consoleOutput";
import { patchLoop, scrollbackTail, stripAnsi } from "./helpers";
import { errorText, type HudStore } from "./hud";
import type { LoopPattern } from "./pattern";

export const LOOP_TICK_MS = 1000;
export const OUTPUT_COOLDOWN_MS = 3000;
export const GOAL_SETTLE_MS = 30_000;
export const GOAL_LONGEST_WAIT_MS = 1_800_000;
export const OUTPUT_WINDOW_CHARS = 4000;
export const LOOP_HUD_MS = 6000;
export const NO_TARGET_HUD_MS = 3500;
const JUDGE_CONSOLES = 3;
const JUDGE_CHARS = 6000;
const NOTE_CHARS = 200;

export const JUDGE_SYSTEM = "You are a strict, read-only judge of coding-agent progress. Never edit files.";

// ---------------------------------------------------------------------------
// Small shared rules (the engine and the editor read them alike).

/** A run limit counts only when it is a number above 0; 0 or below means none. */
export function runLimit(loop: Pick<Loop, "stop">): number | undefined {
  const m = loop.stop?.maxRuns;
  return typeof m === "number" && m > 0 ? m : undefined;
}

export function titleFromPrompt(text: string): string {
  const line = (text.trim().split("\n")[0] ?? "").replace(/[.:;!?]+$/, "").trim();
  if (line === "") return "Untitled loop";
  const words = line.split(/\s+/).filter((w) => w !== "");
  const short = words.slice(0, 6).join(" ");
  return short.length < line.length ? `${short}…` : short;
}

export function loopTitle(loop: Pick<Loop, "name" | "prompt">): string {
  const name = loop.name?.trim() ?? "";
  return name !== "" ? name : titleFromPrompt(loop.prompt);
}

export function nextScheduleDue(loop: Pick<Loop, "trigger" | "lastRunMs" | "createdMs">): number | undefined {
  if (loop.trigger.type !== "schedule") return undefined;
  return (loop.lastRunMs ?? loop.createdMs) + Math.max(1, loop.trigger.everyMin) * 60_000;
}

export function loopTargets(ws: Pick<Workspace, "consoles">, loop: Pick<Loop, "target">): Console[] {
  if (loop.target.type === "all") return Object.values(ws.consoles).filter((c) => c.cliId !== "shell");
  return loop.target.consoleIds.map((id) => ws.consoles[id]).filter((c): c is Console => c !== undefined);
}

export function isReadyConsole(c: Pick<Console, "status" | "paused">): boolean {
  return c.status !== "exited" && c.status !== "starting" && !c.paused;
}

// A whole word: not joined to letters, digits, "_" or "-" on either side, so
// neither "YESTERDAY" nor "yes-man" reads as a YES.
const LEADING_YES = /^[^A-Za-z0-9_-]*yes(?![A-Za-z0-9_-])/i;
const FIRST_VERDICT = /(?<![A-Za-z0-9_-])(yes|no)(?![A-Za-z0-9_-])/i;

/** Whether a judge's answer says the goal is met. */
export function agentVerdict(answer: string): boolean {
  const text = answer.trim();
  if (LEADING_YES.test(text)) return true;
  const m = FIRST_VERDICT.exec(text);
  return m !== null && m[1]!.toLowerCase() === "yes";
}

export function judgePrompt(sessions: string[], goal: string): string {
  return [
    "You are checking whether coding agents achieved a goal. You are in the repository they work on: you may READ files and run read-only commands (git status, git diff, git log, ls, cat) to verify, but you must NOT modify any file, install anything, or run builds that write output.",
    "End of their terminal sessions:",
    sessions.join("\n\n"),
    `Goal: ${goal}`,
    "Is the goal met? Answer with YES or NO on the first line, then one short sentence of justification.",
  ].join("\n\n");
}

// ---------------------------------------------------------------------------
// What the Loops panel reads about running goal checks.

export interface LoopCheck {
  at: number;
  met: boolean;
  note: string;
}

export interface LoopCheckState {
  checking: Record<string, true>;
  lastCheck: Record<string, LoopCheck>;
}

export type LoopCheckStore = UseBoundStore<StoreApi<LoopCheckState>>;

export function createLoopCheckStore(): LoopCheckStore {
  return create<LoopCheckState>()(() => ({ checking: {}, lastCheck: {} }));
}

// ---------------------------------------------------------------------------
// The engine.

interface ConsoleState {
  firstSeen: number;
  lastFire?: number;
  matchedAt?: number;
  ignoreUntil?: number;
}

interface PendingGoalCheck {
  phase: "sent" | "checking";
  since: number;
  consoles: string[];
  sawWork: boolean;
}

export interface LoopsEngineDeps {
  board: BoardStore;
  hud: HudStore;
  clock: Clock;
  ipc: Pick<IpcClient, "runCheck" | "llm" | "pty">;
  logger?: Pick<typeof console, "error">;
}

export interface LoopsEngine {
  checks: LoopCheckStore;
  /** Starts the tick and the output listener; answers the function that stops both. */
  attach(output: Pick<ConsoleOutput, "onConsoleOutput" | "lastOutputAt">): () => void;
  tick(): void;
  onOutput(consoleId: string, text: string): void;
  /** Loads the pattern compiler (done by itself when output first meets an output loop). */
  loadPatterns(): Promise<void>;
  runLoopNow(loopId: string): Promise<number>;
}

function goalKey(goal: LoopGoal | undefined): string {
  return goal ? JSON.stringify(goal.kind === "command" ? [goal.kind, goal.cmd] : [goal.kind, goal.text]) : "";
}

export function createLoopsEngine(deps: LoopsEngineDeps): LoopsEngine {
  const { board, hud, clock, ipc } = deps;
  const logger = deps.logger ?? console;
  const checks = createLoopCheckStore();
  const states = new Map<string, ConsoleState>();
  const pending = new Map<string, PendingGoalCheck>();
  const windows = new Map<string, string>();
  const patterns = new Map<string, LoopPattern | "invalid">();
  // The compiler loads on first use; consoles whose output came before it did are matched
  // once it is in.
  let compile: typeof import("./pattern").compileLoopPattern | undefined;
  let compilerLoad: Promise<void> | undefined;
  const unmatched = new Set<string>();
  let lastOutputAt: (id: string) => number | undefined = () => undefined;

  const findLoop = (id: string): { ws: Workspace; loop: Loop } | undefined => {
    for (const ws of board.getState().workspaces) {
      const loop = ws.loops.find((l) => l.id === id);
      if (loop) return { ws, loop };
    }
    return undefined;
  };

  const stateOf = (loopId: string, consoleId: string, now: number): ConsoleState => {
    const key = `${loopId}:${consoleId}`;
    let s = states.get(key);
    if (!s) {
      s = { firstSeen: now };
      states.set(key, s);
    }
    return s;
  };

  const patternOf = (source: string, compileLoopPattern: NonNullable<typeof compile>): LoopPattern | undefined => {
    let p = patterns.get(source);
    if (p === undefined) {
      const compiled = compileLoopPattern(source);
      p = compiled instanceof Error ? "invalid" : compiled;
      patterns.set(source, p);
    }
    return p === "invalid" ? undefined : p;
  };

  const end = (id: string, reason: NonNullable<Loop["endedReason"]>) => patchLoop(board, id, { active: false, endedReason: reason });

  const fire = (loop: Loop, ids: string[]): Promise<void> => {
    if (ids.length === 0) return Promise.resolve();
    const now = clock.now();
    const runs = loop.runs + 1;
    const limit = runLimit(loop);
    const reached = limit !== undefined && runs >= limit;
    const patch: Partial<Loop> = { runs, lastRunMs: now };
    if (reached && !loop.stop.goal) Object.assign(patch, { active: false, endedReason: "maxRuns" });
    patchLoop(board, loop.id, patch);
    for (const id of ids) {
      const s = stateOf(loop.id, id, now);
      s.lastFire = now;
      s.matchedAt = undefined;
      s.ignoreUntil = now + OUTPUT_COOLDOWN_MS;
      windows.set(id, "");
    }
    if (loop.stop.goal) pending.set(loop.id, { phase: "sent", since: now, consoles: [...ids], sawWork: false });
    return board
      .getState()
      .broadcast(ids, loop.prompt)
      .catch((err: unknown) => {
        hud
          .getState()
          .showResult(`Loop “${loopTitle(loop)}” failed to send`, [{ text: errorText(err), tone: "error" }], "error", LOOP_HUD_MS);
      });
  };

  const goalCheck = async (loopId: string, check: PendingGoalCheck): Promise<void> => {
    check.phase = "checking";
    checks.setState((s) => ({ checking: { ...s.checking, [loopId]: true } }));
    let met = false;
    let note = "";
    try {
      const found = findLoop(loopId);
      const goal = found?.loop.stop.goal;
      if (found && goal) {
        const { ws } = found;
        const first = check.consoles.map((id) => ws.consoles[id]).find((c) => c !== undefined);
        const folder = first ? first.worktree || first.cwd : ws.cwd;
        if (goal.kind === "command") {
          const r = await ipc.runCheck(folder, goal.cmd);
          met = r.code === 0;
          note = r.timedOut ? "timed out" : `exit ${r.code}`;
        } else {
          const sessions: string[] = [];
          for (const id of check.consoles.slice(0, JUDGE_CONSOLES)) {
            const c = ws.consoles[id];
            if (!c) continue;
            const tail = await scrollbackTail(ipc.pty, id, JUDGE_CHARS);
            sessions.push(`<session agent="${c.name}">\n${tail}\n</session>`);
          }
          const answer = await ipc.llm.ask(judgePrompt(sessions, goal.text), { engine: "claude", cwd: folder, system: JUDGE_SYSTEM });
          met = agentVerdict(answer);
          note = answer.trim().split("\n").slice(1).join(" ").replace(/\s+/g, " ").trim().slice(0, NOTE_CHARS);
          if (note === "") note = met ? "YES" : "NO";
        }
        // The loop may have been deleted, edited or run again while the check ran:
        // the result applies only to the same loop, goal and run it was started for.
        const now = findLoop(loopId);
        if (now && pending.get(loopId) === check && goalKey(now.loop.stop.goal) === goalKey(goal)) {
          if (met) {
            end(loopId, "goal");
            const text = goal.kind === "command" ? `\`${goal.cmd}\` passes` : goal.text;
            hud.getState().showResult("Loop retired — goal met", [{ who: loopTitle(now.loop), text, tone: "ok" }], "result", LOOP_HUD_MS);
          } else {
            const limit = runLimit(now.loop);
            if (limit !== undefined && now.loop.runs >= limit) end(loopId, "maxRuns");
          }
        }
      }
    } catch (err) {
      met = false;
      note = errorText(err);
      logger.error("loop goal check failed", err);
    }
    // A newer run's check that replaced this one keeps its own state; a deleted
    // loop keeps none.
    const current = pending.get(loopId);
    if (current === check) pending.delete(loopId);
    const replaced = current !== undefined && current !== check;
    const at = clock.now();
    const exists = findLoop(loopId) !== undefined;
    checks.setState((s) => {
      const checking = { ...s.checking };
      if (!(replaced && current.phase === "checking")) delete checking[loopId];
      const lastCheck = { ...s.lastCheck };
      if (!exists) delete lastCheck[loopId];
      else if (!replaced) lastCheck[loopId] = { at, met, note };
      return { checking, lastCheck };
    });
  };

  const tick = () => {
    const now = clock.now();
    const { workspaces, activeId } = board.getState();
    const seen = new Set<string>();
    for (const ws of workspaces) {
      for (const loop of ws.loops) {
        seen.add(loop.id);
        const check = pending.get(loop.id);
        if (check) {
          if (check.phase === "checking") continue;
          const present = check.consoles.map((id) => ws.consoles[id]).filter((c): c is Console => c !== undefined);
          const working = present.some((c) => c.status === "working");
          if (working) check.sawWork = true;
          const age = now - check.since;
          if (present.length === 0 || (!working && (check.sawWork || age > GOAL_SETTLE_MS)) || age > GOAL_LONGEST_WAIT_MS) {
            void goalCheck(loop.id, check);
          }
          continue;
        }
        if (!loop.active) continue;
        if (ws.id !== activeId && !loop.background) continue;
        if (loop.stop.untilMs !== undefined && now >= loop.stop.untilMs) {
          end(loop.id, "time");
          continue;
        }
        const limit = runLimit(loop);
        if (limit !== undefined && loop.runs >= limit) {
          end(loop.id, "maxRuns");
          continue;
        }
        const ready = loopTargets(ws, loop).filter(isReadyConsole);
        const t = loop.trigger;
        if (t.type === "schedule") {
          if (now >= nextScheduleDue(loop)! && ready.length > 0) void fire(loop, ready.map((c) => c.id));
        } else if (t.type === "idle") {
          const quietMs = Math.max(5, t.idleSec) * 1000;
          const due = ready.filter((c) => {
            if (c.status !== "resting") return false;
            const s = stateOf(loop.id, c.id, now);
            const from = Math.max(lastOutputAt(c.id) ?? 0, s.lastFire ?? 0, s.firstSeen, loop.createdMs);
            return now - from >= quietMs;
          });
          void fire(loop, due.map((c) => c.id));
        } else {
          const due = ready.filter((c) => {
            const s = states.get(`${loop.id}:${c.id}`);
            return (
              s?.matchedAt !== undefined && now - s.matchedAt >= OUTPUT_COOLDOWN_MS && now - (s.lastFire ?? 0) >= OUTPUT_COOLDOWN_MS
            );
          });
          void fire(loop, due.map((c) => c.id));
        }
      }
    }
    for (const key of [...states.keys()]) {
      if (!seen.has(key.slice(0, key.indexOf(":")))) states.delete(key);
    }
    for (const id of [...pending.keys()]) if (!seen.has(id)) pending.delete(id);
  };

  const outputLoops = (consoleId: string): Loop[] => {
    const ws = board.getState().workspaces.find((w) => w.consoles[consoleId] !== undefined);
    if (!ws) return [];
    return ws.loops.filter(
      (l) => l.active && l.trigger.type === "output" && (l.target.type === "all" || l.target.consoleIds.includes(consoleId)),
    );
  };

  const match = (consoleId: string, loops: Loop[], now: number) => {
    if (!compile) {
      unmatched.add(consoleId);
      void loadPatterns();
      return;
    }
    const window = windows.get(consoleId) ?? "";
    for (const loop of loops) {
      if (pending.has(loop.id) || loop.trigger.type !== "output") continue;
      const re = patternOf(loop.trigger.pattern, compile);
      if (!re || !re.test(window)) continue;
      const s = stateOf(loop.id, consoleId, now);
      if (s.matchedAt === undefined) s.matchedAt = now;
    }
  };

  const onOutput = (consoleId: string, text: string) => {
    const loops = outputLoops(consoleId);
    if (loops.length === 0) return;
    const now = clock.now();
    if (loops.some((l) => (states.get(`${l.id}:${consoleId}`)?.ignoreUntil ?? 0) > now)) {
      windows.set(consoleId, "");
      return;
    }
    windows.set(consoleId, ((windows.get(consoleId) ?? "") + stripAnsi(text)).slice(-OUTPUT_WINDOW_CHARS));
    match(consoleId, loops, now);
  };

  function loadPatterns(): Promise<void> {
    compilerLoad ??= import("./pattern").then(
      (m) => {
        compile = m.compileLoopPattern;
        const waiting = [...unmatched];
        unmatched.clear();
        for (const id of waiting) match(id, outputLoops(id), clock.now());
      },
      (err: unknown) => {
        compilerLoad = undefined;
        logger.error("the loop pattern compiler could not be loaded", err);
      },
    );
    return compilerLoad;
  }

  const runLoopNow = async (loopId: string): Promise<number> => {
    const found = findLoop(loopId);
    if (!found) return 0;
    const ready = loopTargets(found.ws, found.loop).filter(isReadyConsole);
    if (ready.length === 0) {
      hud
        .getState()
        .showResult(`Loop “${loopTitle(found.loop)}”`, [{ text: "No ready console to send to", tone: "error" }], "error", NO_TARGET_HUD_MS);
      return 0;
    }
    await fire(found.loop, ready.map((c) => c.id));
    return ready.length;
  };

  return {
    checks,
    tick,
    onOutput,
    loadPatterns,
    runLoopNow,
    attach(output) {
      lastOutputAt = (id) => output.lastOutputAt(id);
      const unlisten = output.onConsoleOutput(onOutput);
      let timer: TimerHandle | null = null;
      const schedule = () => {
        timer = clock.setTimeout(() => {
          try {
            tick();
          } catch (err) {
            logger.error("loop tick failed", err);
          }
          schedule();
        }, LOOP_TICK_MS);
      };
      schedule();
      return () => {
        unlisten();
        if (timer !== null) clock.clearTimeout(timer);
        timer = null;
      };
    },
  };
}
