// The orchestration module's command handler: slash commands, lines that
// name agents with @mentions, and the planner, which hands a snapshot of the
// board and the command to an LLM and types the instructions of the JSON
// plan it answers into the agents' consoles. Every text typed into a
// console goes through the board's sanitised `sendToConsole`.

import type { Clock } from "../app/clock";
import type { IpcClient } from "../app/ipc/client";
import type { BoardStore } from "../board/boardStore";
import { consoleList } from "../board/boardStore";
import { errorText as plainErrorText } from "../board/errors";
import type { Console, Workspace } from "../board/types";
import { cliEntry } from "../terminals/catalog";
import { baseName, firstJsonObject } from "./helpers";
import { killConsole } from "./fleet";
import { ERROR_MS, type HudLine, type HudStore } from "./hud";
import type { VoiceStore } from "./voice";
import { addressedConsoles, orchestratorIdOf, wireNewConsole } from "./wiring";

// ---------------------------------------------------------------------------
// Pure parts

export const SLASH_COMMANDS = ["pause", "resume", "status", "kill", "plan"] as const;
export type SlashCommand = (typeof SLASH_COMMANDS)[number];

export interface ParsedSlash {
  /** The command word, lower-cased, without its "/". */
  word: string;
  /** The known command, or null for any other word. */
  command: SlashCommand | null;
  /** The remaining words joined by single spaces. */
  arg: string;
}

/** A line beginning with "/" as command word and argument; null for any other line. */
export function parseSlashCommand(text: string): ParsedSlash | null {
  const words = text.trim().split(/\s+/);
  const first = words[0] ?? "";
  if (!first.startsWith("/")) return null;
  const word = first.slice(1).toLowerCase();
  const command = (SLASH_COMMANDS as readonly string[]).includes(word) ? (word as SlashCommand) : null;
  return { word, command, arg: words.slice(1).join(" ") };
}

export interface PlanInstruction {
  console: string;
  text: string;
}

export interface PlanSpawn {
  team: string;
  count: number;
  cli: string;
}

export interface Plan {
  reply: string;
  instructions: PlanInstruction[];
  spawn: PlanSpawn[];
}

export const MAX_SPAWN = 4;

/**
 * The plan in an LLM answer: its first JSON object, with the instructions
 * that name a console and a text and the spawn entries with their count
 * limited to 0..4 (0 when not a number). Throws when there is no object.
 */
export function parsePlan(answer: string): Plan {
  const obj = firstJsonObject(answer);
  if (!obj) throw new Error(`Planner did not return JSON: ${answer.slice(0, 200)}`);
  const list = (v: unknown): Record<string, unknown>[] =>
    Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => !!x && typeof x === "object") : [];
  const instructions: PlanInstruction[] = [];
  for (const i of list(obj.instructions)) {
    if (typeof i.console === "string" && i.console !== "" && typeof i.text === "string" && i.text !== "") {
      instructions.push({ console: i.console, text: i.text });
    }
  }
  const spawn: PlanSpawn[] = list(obj.spawn).map((s) => {
    const n = Number(s.count);
    return {
      team: typeof s.team === "string" ? s.team : "",
      count: Number.isFinite(n) ? Math.min(MAX_SPAWN, Math.max(0, Math.trunc(n))) : 0,
      cli: typeof s.cli === "string" ? s.cli : "",
    };
  });
  return { reply: typeof obj.reply === "string" ? obj.reply : "", instructions, spawn };
}

const REPLY_TEMPLATE = JSON.stringify({
  reply: "<one short sentence for the user>",
  instructions: [{ console: "<exact console name>", text: "<instruction>" }],
  spawn: [{ team: "<team name or empty>", count: 1, cli: "claude" }],
})
  .replace(/":/g, '": ')
  .replace(/,"/g, ', "')
  .replace(/},{/g, "}, {");

export const PLANNER_SYSTEM_PROMPT = [
  "You are the orchestrator of a board of real CLI coding agents (each one is an interactive terminal session in a project folder).",
  "Your job: split the user's command into concrete instructions for the right agents, using their team roles.",
  "You cannot read files: rely only on the board snapshot and the command you are given.",
  "",
  "Rules:",
  '- Address agents by their exact "name". Only use names from the snapshot.',
  "- Give each agent a self-contained, actionable instruction (it does not see other agents' instructions). Mention collaborators by name when useful.",
  '- Prefer agents that are "resting" over those "working"; never send to "exited" agents.',
  '- Only add "spawn" entries if the command clearly needs more agents than exist (max 4 total).',
  '- "reply" is one short sentence for the user summarizing the plan.',
  "",
  "Return ONLY JSON, no prose, no code fences:",
  REPLY_TEMPLATE,
  'Use an empty array for "spawn" when no new agent is needed.',
].join("\n");

export interface BoardSnapshot {
  workspace: string;
  cwd: string;
  teams: { name: string; role: string }[];
  consoles: {
    id: string;
    name: string;
    team: string | null;
    cli: string;
    status: string;
    detail: string | null;
    cwd: string;
  }[];
}

/** What the planner is told of the shown workspace: the addressed teams and consoles. */
export function snapshotOf(ws: Workspace | undefined): BoardSnapshot {
  const addressed = addressedConsoles(ws);
  return {
    workspace: ws?.name ?? "",
    cwd: ws?.cwd ?? "",
    teams: addressed.teamIds.flatMap((id) => {
      const t = ws?.teams[id];
      return t ? [{ name: t.name, role: t.role }] : [];
    }),
    consoles: addressed.consoles.map((c) => ({
      id: c.id,
      name: c.name,
      team: (c.teamId !== undefined && ws?.teams[c.teamId]?.name) || null,
      cli: c.cliId,
      status: c.status,
      detail: c.statusDetail ?? null,
      cwd: c.worktree || c.cwd,
    })),
  };
}

export function plannerPrompt(snapshot: BoardSnapshot, command: string): string {
  return `Board snapshot (JSON):\n${JSON.stringify(snapshot, null, 2)}\n\nUser command:\n"""${command}"""\n\nReturn the JSON plan now.`;
}

const plural = (n: number, noun: string) => `${n} ${noun}${n === 1 ? "" : "s"}`;

// ---------------------------------------------------------------------------
// Sending

export interface SendOutcome {
  id: string;
  ok: boolean;
  error?: string;
}

/**
 * Types the text into each console (a bracketed paste and Enter, through the
 * board's sanitised `sendToConsole`), all at once; answers each console's
 * outcome, so that one failure neither hides the others nor passes as done.
 */
export async function sendToConsoles(board: BoardStore, ids: readonly string[], text: string): Promise<SendOutcome[]> {
  const settled = await Promise.allSettled(ids.map((id) => board.getState().sendToConsole(id, text)));
  return settled.map((r, i) =>
    r.status === "fulfilled" ? { id: ids[i]!, ok: true } : { id: ids[i]!, ok: false, error: plainErrorText(r.reason) },
  );
}

// ---------------------------------------------------------------------------
// The handler

export interface PlannerDeps {
  board: BoardStore;
  hud: HudStore;
  voice: Pick<VoiceStore, "getState">;
  llm: Pick<IpcClient["llm"], "ask">;
  pty: Pick<IpcClient["pty"], "pause" | "resume" | "kill">;
  speak: (text: string) => Promise<unknown>;
  clock: Pick<Clock, "now">;
  /** Lays the team frames out again after consoles joined a team. */
  layoutTeams?: () => void;
}

const MENTION_HEAD = /^((?:@[A-Za-z0-9_.-]+[\s,]*)+)/;

export function createPlanner(deps: PlannerDeps) {
  const { board, hud, clock } = deps;

  function markSent(items: readonly { id: string; text: string }[]): void {
    const at = clock.now();
    for (const { id, text } of items) board.getState().updateConsole(id, { task: { text, state: "sent", at } });
  }

  function boardSnapshot(): BoardSnapshot {
    return snapshotOf(board.getState().ws());
  }

  /** A line that begins with @mentions goes to those teams and consoles as it is, without the LLM. */
  async function sendMentions(text: string): Promise<boolean> {
    const m = MENTION_HEAD.exec(text.trim());
    if (!m) return false;
    const message = text.trim().slice(m[1]!.length).trim();
    if (message === "") return false;
    const names = [...m[1]!.matchAll(/@([A-Za-z0-9_.-]+)/g)].map((x) => x[1]!);
    const state = board.getState();
    const teams = Object.values(state.ws()?.teams ?? {});
    const ids: string[] = [];
    const lines: HudLine[] = [];
    const add = (c: Console) => {
      if (!ids.includes(c.id)) ids.push(c.id);
    };
    for (const name of names) {
      const team = teams.find((t) => t.name.toLowerCase() === name.toLowerCase());
      if (team) {
        state.teamConsoles(team.id).forEach(add);
        lines.push({ who: team.name, text: message });
        continue;
      }
      const c = state.consoleByName(name);
      if (c) {
        add(c);
        lines.push({ who: c.name, text: message });
      } else {
        lines.push({ who: `@${name}`, text: "unknown agent", tone: "error" });
      }
    }
    const outcomes = await sendToConsoles(board, ids, message);
    markSent(outcomes.filter((o) => o.ok).map((o) => ({ id: o.id, text: message })));
    const failed = outcomes.filter((o) => !o.ok);
    if (failed.length > 0) {
      const names = failed.map((o) => board.getState().ws()?.consoles[o.id]?.name ?? o.id);
      hud.getState().show(
        {
          phase: "error",
          title: `Could not send to ${plural(failed.length, "agent")}`,
          lines: failed.map((o, i) => ({ who: names[i], text: o.error ?? "failed", tone: "error" as const })),
        },
        ERROR_MS,
      );
      throw new Error(`sending to ${names.join(", ")} failed: ${failed[0]!.error}`);
    }
    hud.getState().showResult(`Sent to ${plural(ids.length, "agent")}`, lines);
    return true;
  }

  async function planCommand(command: string): Promise<void> {
    const text = command.trim();
    if (text === "") return;
    if (await sendMentions(text)) return;

    const ws = board.getState().ws();
    const addressed = addressedConsoles(ws);
    if (addressed.consoles.length === 0) {
      hud.getState().show(
        {
          phase: "error",
          title: addressed.wired ? "Nothing wired to the orchestrator" : "No agents on this board yet",
          lines: [{ text: "Add a console or apply a preset first.", tone: "dim" }],
        },
        5000,
      );
      return;
    }
    const allowed = new Set(addressed.consoles.map((c) => c.id));
    hud.getState().show({ phase: "planning", title: "Planning…", lines: [{ text, tone: "dim" }] });

    try {
      const answer = await deps.llm.ask(plannerPrompt(boardSnapshot(), text), { system: PLANNER_SYSTEM_PROMPT, json: true });
      const plan = parsePlan(answer);
      const lines: HudLine[] = [];
      let failures = 0;

      // Instructions, typed in parallel.
      const sends: Promise<void>[] = [];
      const delivered: { id: string; text: string }[] = [];
      for (const ins of plan.instructions) {
        const name = ins.console.replace(/^@/, "");
        const c = board.getState().consoleByName(name);
        if (!c || !allowed.has(c.id)) {
          lines.push({
            who: ins.console,
            text: c ? "not wired to the orchestrator — skipped" : "unknown agent — skipped",
            tone: "error",
          });
          continue;
        }
        const line: HudLine = { who: c.name, text: ins.text };
        lines.push(line);
        sends.push(
          board
            .getState()
            .sendToConsole(c.id, ins.text)
            .then(
              () => {
                delivered.push({ id: c.id, text: ins.text });
              },
              (err: unknown) => {
                failures += 1;
                line.text = `${ins.text} — not delivered: ${plainErrorText(err)}`;
                line.tone = "error";
              },
            ),
        );
      }

      // New consoles.
      const orcId = orchestratorIdOf(board.getState().ws());
      let joinedTeam = false;
      for (const s of plan.spawn) {
        if (s.count === 0) continue;
        const cli = cliEntry(s.cli) ? s.cli : "claude";
        const team =
          s.team.trim() === ""
            ? undefined
            : Object.values(board.getState().ws()?.teams ?? {}).find((t) => t.name.toLowerCase() === s.team.trim().toLowerCase());
        for (let i = 0; i < s.count; i++) {
          try {
            const fields = team ? { cliId: cli, teamId: team.id } : { cliId: cli };
            const id = board.getState().addConsole(fields);
            if (!board.getState().ws()?.consoles[id]) throw new Error("no workspace is shown");
            if (team) joinedTeam = true;
            else if (orcId !== undefined && addressed.wired) wireNewConsole(board, id);
            const name = board.getState().ws()?.consoles[id]?.name ?? "new";
            lines.push({ who: name, text: team ? `spawned (${cli} · ${team.name})` : `spawned (${cli})`, tone: "ok" });
          } catch (err) {
            failures += 1;
            lines.push({ who: "new", text: `spawn (${cli}) failed: ${plainErrorText(err)}`, tone: "error" });
          }
        }
      }
      if (joinedTeam) deps.layoutTeams?.();

      await Promise.all(sends);
      markSent(delivered);

      if (failures > 0) {
        hud.getState().show({ phase: "error", title: "Planner failed", lines }, ERROR_MS);
        return;
      }
      hud.getState().setLastPlan({ reply: plan.reply, at: clock.now() });
      hud
        .getState()
        .showResult(
          plan.reply || `Plan delivered to ${plural(delivered.length, "agent")}`,
          lines.length > 0 ? lines : [{ text: "Nothing to send.", tone: "dim" }],
        );
      if (plan.reply !== "" && deps.voice.getState().voiceReplies) {
        deps.speak(plan.reply).catch(() => {});
      }
    } catch (err) {
      hud.getState().showError("Planner failed", err);
    }
  }

  function consoleNamed(arg: string): Console | undefined {
    const name = arg.replace(/^@/, "");
    return name === "" ? undefined : board.getState().consoleByName(name);
  }

  async function runSlashCommand(text: string, targets: readonly string[]): Promise<boolean> {
    const parsed = parseSlashCommand(text);
    if (!parsed || !parsed.command) return false;
    const state = board.getState();
    const show = hud.getState().showResult;
    switch (parsed.command) {
      case "pause":
      case "resume": {
        const pausing = parsed.command === "pause";
        if (targets.length > 0) {
          await Promise.all(targets.map((id) => (pausing ? deps.pty.pause(id) : deps.pty.resume(id)).catch(() => {})));
          for (const id of targets) board.getState().updateConsole(id, { paused: pausing });
          show(`${pausing ? "Paused" : "Resumed"} ${plural(targets.length, "agent")}`, [], "result", 3000);
        } else {
          await (pausing ? state.pauseAll() : state.resumeAll());
          show(pausing ? "All agents paused" : "All agents resumed", [], "result", 3000);
        }
        return true;
      }
      case "status": {
        const all = consoleList(state.ws()?.consoles);
        const working = all.filter((c) => c.status === "working").length;
        const lines: HudLine[] = all.map((c) => {
          let t = c.status.replace("_", " ");
          if (c.statusDetail) t += ` · ${c.statusDetail}`;
          if (c.paused) t += " · paused";
          const tone =
            c.status === "needs_you" ? "warn" : c.status === "exited" ? "error" : c.status === "working" ? "ok" : "dim";
          return { who: c.name, text: t, tone };
        });
        show(`${working}/${all.length} working`, lines.length > 0 ? lines : [{ text: "No agents", tone: "dim" }], "result", 8000);
        return true;
      }
      case "kill": {
        const only = targets.length === 1 ? state.ws()?.consoles[targets[0]!] : undefined;
        const victim = consoleNamed(parsed.arg) ?? only;
        if (!victim) {
          show(`No agent named "${parsed.arg}"`, [], "result", 4000);
          return true;
        }
        hud.getState().show({
          phase: "confirm",
          title: `Kill ${victim.name}?`,
          lines: [{ text: `${victim.command} in ${baseName(victim.cwd)} — this stops the process.`, tone: "dim" }],
          confirm: {
            label: `Kill ${victim.name}`,
            run: async () => {
              const done = await killConsole(board, deps.pty, victim.id);
              if (done.ok) hud.getState().showResult(`${victim.name} killed`, [], "result", 3000);
              else hud.getState().showResult(`Could not kill ${victim.name}`, [{ text: done.error, tone: "error" }], "error", ERROR_MS);
            },
          },
        });
        return true;
      }
      case "plan":
        if (parsed.arg !== "") await planCommand(parsed.arg);
        return true;
    }
  }

  /** The command handler: slash commands, and the planner for lines to several agents. */
  async function orchestrationCommand(text: string, ctx: { targets: string[] }): Promise<boolean> {
    const line = text.trim();
    if (line === "") return false;
    if (line.startsWith("/")) return runSlashCommand(line, ctx.targets);
    if (ctx.targets.length > 0) return false;
    if (Object.keys(board.getState().ws()?.consoles ?? {}).length < 2) return false;
    await planCommand(line);
    return true;
  }

  return { orchestrationCommand, runSlashCommand, planCommand, sendMentions, boardSnapshot, markSent };
}

export type Planner = ReturnType<typeof createPlanner>;

