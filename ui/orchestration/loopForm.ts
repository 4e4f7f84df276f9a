// The loop editor's working copy, its recipes, and the texts the Loops panel
// shows about a loop.

import type { LoopFields } from "../board/boardStore";
import type { Loop, Workspace } from "../board/types";
import { runLimit, titleFromPrompt } from "./loops";
import { compileLoopPattern } from "./pattern";

export interface LoopFormState {
  name: string;
  prompt: string;
  trigger: "schedule" | "idle" | "output";
  everyMin: number;
  idleSec: number;
  pattern: string;
  target: "all" | "pick";
  picked: string[];
  stopRuns: boolean;
  maxRuns: number;
  stopTime: boolean;
  timeMin: number;
  stopGoal: boolean;
  goalKind: "command" | "agent";
  goalCmd: string;
  goalText: string;
  background: boolean;
}

export const FORM_DEFAULTS: LoopFormState = {
  name: "",
  prompt: "",
  trigger: "schedule",
  everyMin: 15,
  idleSec: 120,
  pattern: "error|failed",
  target: "all",
  picked: [],
  stopRuns: false,
  maxRuns: 10,
  stopTime: false,
  timeMin: 120,
  stopGoal: false,
  goalKind: "command",
  goalCmd: "npm test",
  goalText: "",
  background: false,
};

export type RecipeIcon = "activity" | "fast-forward" | "hammer" | "flask" | "commit" | "scan" | "coffee" | "plus";

export interface LoopRecipe {
  id: string;
  title: string;
  blurb: string;
  icon: RecipeIcon;
  draft: Partial<LoopFormState>;
}

export const LOOP_RECIPES: LoopRecipe[] = [
  {
    id: "progress",
    title: "Progress check",
    blurb: "Ask every agent for a short status every 15 min.",
    icon: "activity",
    draft: {
      trigger: "schedule",
      everyMin: 15,
      prompt: "Quick progress check: in 3 short lines, what did you finish, what are you doing now, and is anything blocking you?",
    },
  },
  {
    id: "moving",
    title: "Keep them moving",
    blurb: "Nudge an agent as soon as it sits idle.",
    icon: "fast-forward",
    draft: {
      trigger: "idle",
      idleSec: 120,
      prompt:
        "If your current task is done, pick the next most valuable step toward the goal and continue. If you're blocked, say exactly what you need.",
    },
  },
  {
    id: "build",
    title: "Build rescue",
    blurb: "When output shows a failure, fix it until the build passes.",
    icon: "hammer",
    draft: {
      trigger: "output",
      pattern: "build failed|error TS\\d+|compilation failed|error\\[E\\d+\\]",
      prompt: "The build just failed. Read the error, fix the root cause (not the symptom), and rebuild until it is green.",
      stopGoal: true,
      goalKind: "command",
      goalCmd: "npm run build",
    },
  },
  {
    id: "tests",
    title: "Test watchdog",
    blurb: "Run the test suite every 30 min and fix what breaks.",
    icon: "flask",
    draft: {
      trigger: "schedule",
      everyMin: 30,
      prompt: "Run the test suite. If anything fails, fix it and re-run until everything passes. Don't skip or delete tests to make them pass.",
      stopGoal: true,
      goalKind: "command",
      goalCmd: "npm test",
    },
  },
  {
    id: "commit",
    title: "Commit checkpoint",
    blurb: "Hourly commit of working, tested changes.",
    icon: "commit",
    draft: {
      trigger: "schedule",
      everyMin: 60,
      prompt:
        "Checkpoint: if you have working, tested changes, commit them with a clear conventional commit message. Never commit broken code or secrets.",
    },
  },
  {
    id: "review",
    title: "Review sweep",
    blurb: "Every 2h, review the diff for bugs and risky changes.",
    icon: "scan",
    draft: {
      trigger: "schedule",
      everyMin: 120,
      prompt:
        "Review sweep: read the recent git diff. Fix clear bugs, missing error handling and missing tests; list anything risky you didn't change.",
    },
  },
  {
    id: "standup",
    title: "Hourly standup",
    blurb: "A 3-bullet standup from every console, every hour.",
    icon: "coffee",
    draft: { trigger: "schedule", everyMin: 60, prompt: "Standup: in 3 bullets — what you did in the last hour, what's next, and any blocker." },
  },
  { id: "scratch", title: "Start from scratch", blurb: "Blank loop, your rules.", icon: "plus", draft: {} },
];

export interface Chip {
  value: number;
  label: string;
}

export const EVERY_CHIPS: Chip[] = [
  { value: 5, label: "5m" },
  { value: 10, label: "10m" },
  { value: 15, label: "15m" },
  { value: 30, label: "30m" },
  { value: 60, label: "1h" },
  { value: 120, label: "2h" },
];
export const IDLE_CHIPS: Chip[] = [
  { value: 30, label: "30s" },
  { value: 60, label: "1m" },
  { value: 120, label: "2m" },
  { value: 300, label: "5m" },
  { value: 600, label: "10m" },
];
export const TIME_CHIPS: Chip[] = [
  { value: 30, label: "30m" },
  { value: 60, label: "1h" },
  { value: 120, label: "2h" },
  { value: 240, label: "4h" },
  { value: 480, label: "8h" },
];

/** A typed custom chip value: at least 1, and 1 when it is not a number. */
export function customValue(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) && text.trim() !== "" ? Math.max(1, n) : 1;
}

export function minutesText(m: number): string {
  if (m % 60 === 0) return `${m / 60} h`;
  if (m > 60) return `${Math.floor(m / 60)} h ${m % 60} min`;
  return `${m} min`;
}

export function secondsText(s: number): string {
  if (s % 60 === 0) return `${s / 60} min`;
  if (s > 60) return `${Math.floor(s / 60)} min ${s % 60}s`;
  return `${s}s`;
}

export function clockText(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

export function countdownText(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  const two = (n: number) => String(n).padStart(2, "0");
  if (s >= 3600) return `${Math.floor(s / 3600)}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

export function triggerText(loop: Pick<Loop, "trigger">): string {
  const t = loop.trigger;
  if (t.type === "schedule") return t.everyMin === 60 ? "Hourly" : `Every ${minutesText(t.everyMin)}`;
  if (t.type === "idle") return `Idle ${secondsText(t.idleSec)}`;
  return `Output /${t.pattern}/`;
}

export function targetText(ws: Pick<Workspace, "consoles">, loop: Pick<Loop, "target">): string {
  if (loop.target.type === "all") return "All consoles";
  const names = loop.target.consoleIds.map((id) => ws.consoles[id]?.name).filter((n): n is string => n !== undefined);
  if (names.length === 0) return "no console";
  return names.length <= 2 ? names.join(", ") : `${names.length} consoles`;
}

export function stopText(loop: Pick<Loop, "stop">): string {
  const parts: string[] = [];
  const limit = runLimit(loop);
  if (limit !== undefined) parts.push(`${limit} runs`);
  if (loop.stop.untilMs !== undefined) parts.push(`at ${clockText(loop.stop.untilMs)}`);
  const g = loop.stop.goal;
  if (g) parts.push(g.kind === "command" ? `\`${g.cmd}\` passes` : "goal met");
  return parts.length === 0 ? "runs until turned off" : `stops ${parts.join(" / ")}`;
}

export function summaryText(form: LoopFormState, ws: Pick<Workspace, "consoles">): string {
  const n = form.target === "all" ? Object.keys(ws.consoles).length : form.picked.length;
  let audience: string;
  if (form.target === "all") audience = "every console (including ones you open later)";
  else if (form.picked.length === 1) audience = ws.consoles[form.picked[0]!]?.name ?? "1 console";
  else audience = `${form.picked.length} picked consoles`;
  let text: string;
  if (form.trigger === "schedule") {
    const every = Math.max(1, form.everyMin);
    text = `Every ${minutesText(every)}, the instruction is sent to ${audience}. ≈${(60 / every).toFixed(1)} prompts/h across ${n} console${n === 1 ? "" : "s"}.`;
  } else if (form.trigger === "idle") {
    text = `Whenever a console has been idle for ${secondsText(Math.max(5, form.idleSec))}, the instruction is sent to it — applies to ${audience}.`;
  } else {
    text = `Whenever new output matches /${form.pattern || "…"}/, the instruction is sent to that console — applies to ${audience}.`;
  }
  const stops: string[] = [];
  if (form.stopRuns && form.maxRuns > 0) stops.push(`after ${form.maxRuns} run${form.maxRuns === 1 ? "" : "s"}`);
  if (form.stopTime && form.timeMin > 0) stops.push(`after ${minutesText(form.timeMin)}`);
  if (form.stopGoal) {
    stops.push(form.goalKind === "command" ? `when \`${form.goalCmd || "…"}\` passes` : "when an agent judges the goal met");
  }
  text += stops.length > 0 ? ` Stops ${stops.join(", or ")}.` : " Runs until you turn it off.";
  if (!form.background) text += " Pauses while another workspace tab is active.";
  return text;
}

export type LoopFormResult = { error: string } | { fields: Omit<LoopFields, "active" | "createdMs"> };

/** Checks the form and builds the loop's fields; the first failing check answers its message. */
export function buildLoop(form: LoopFormState, now: number): LoopFormResult {
  if (form.prompt.trim() === "") return { error: "Write the instruction to send." };
  if (form.trigger === "output") {
    if (form.pattern.trim() === "") return { error: "Enter the text or regex to watch for." };
    const compiled = compileLoopPattern(form.pattern, 0);
    if (compiled instanceof Error) return { error: `Invalid regex. ${compiled.message}` };
  }
  if (form.target === "pick" && form.picked.length === 0) return { error: "Pick at least one console." };
  if (form.stopGoal && form.goalKind === "command" && form.goalCmd.trim() === "") return { error: "Enter the command that must pass." };
  if (form.stopGoal && form.goalKind === "agent" && form.goalText.trim() === "") {
    return { error: "Describe the goal the agent should judge." };
  }
  const trigger: Loop["trigger"] =
    form.trigger === "schedule"
      ? { type: "schedule", everyMin: Math.max(1, Math.round(form.everyMin)) }
      : form.trigger === "idle"
        ? { type: "idle", idleSec: Math.max(5, Math.round(form.idleSec)) }
        : { type: "output", pattern: form.pattern };
  const stop: Loop["stop"] = {};
  if (form.stopRuns && form.maxRuns > 0) stop.maxRuns = Math.round(form.maxRuns);
  if (form.stopTime && form.timeMin > 0) stop.untilMs = now + form.timeMin * 60_000;
  if (form.stopGoal) {
    const text = (form.goalKind === "command" ? form.goalCmd : form.goalText).trim();
    if (text !== "") stop.goal = form.goalKind === "command" ? { kind: "command", cmd: text } : { kind: "agent", text };
  }
  const fields: Omit<LoopFields, "active" | "createdMs"> = {
    prompt: form.prompt.trim(),
    trigger,
    target: form.target === "all" ? { type: "all" } : { type: "pick", consoleIds: [...form.picked] },
    stop,
    background: form.background,
  };
  const name = form.name.trim();
  if (name !== "") fields.name = name;
  return { fields };
}

export function loopToForm(loop: Loop, now: number): LoopFormState {
  const t = loop.trigger;
  const g = loop.stop.goal;
  const until = loop.stop.untilMs;
  return {
    ...FORM_DEFAULTS,
    name: loop.name ?? "",
    prompt: loop.prompt,
    trigger: t.type,
    everyMin: t.type === "schedule" ? t.everyMin : FORM_DEFAULTS.everyMin,
    idleSec: t.type === "idle" ? t.idleSec : FORM_DEFAULTS.idleSec,
    pattern: t.type === "output" ? t.pattern : FORM_DEFAULTS.pattern,
    target: loop.target.type,
    picked: loop.target.type === "pick" ? [...loop.target.consoleIds] : [],
    stopRuns: runLimit(loop) !== undefined,
    maxRuns: runLimit(loop) ?? 10,
    stopTime: until !== undefined,
    timeMin: until !== undefined ? Math.max(5, Math.round((until - now) / 60_000)) : 120,
    stopGoal: g !== undefined,
    goalKind: g?.kind ?? "command",
    goalCmd: g?.kind === "command" ? g.cmd : "npm test",
    goalText: g?.kind === "agent" ? g.text : "",
    background: loop.background,
  };
}

export { titleFromPrompt };
