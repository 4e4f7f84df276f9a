// The one feedback message the orchestration features show over the canvas:
// planning, results, errors and confirmations. A newer message always
// replaces an older one, and only the newest message's lifetime counts.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { Clock, TimerHandle } from "../app/clock";
import { errorText as plainErrorText, GROQ_KEY_MESSAGE } from "../board/errors";

export type HudPhase = "hidden" | "planning" | "result" | "error" | "confirm";
export type HudTone = "ok" | "error" | "dim" | "warn";

export interface HudLine {
  who?: string;
  text: string;
  tone?: HudTone;
}

export interface HudButton {
  label: string;
  run: () => unknown;
}

export interface LastPlan {
  reply: string;
  at: number;
}

export interface HudMessage {
  phase: HudPhase;
  title: string;
  lines: HudLine[];
  confirm?: HudButton;
  action?: HudButton;
}

export interface HudState extends HudMessage {
  lastPlan?: LastPlan;
  show(patch: Partial<HudMessage>, lifetimeMs?: number): void;
  hide(): void;
  setLastPlan(plan: LastPlan): void;
  showResult(title: string, lines?: HudLine[], phase?: HudPhase, lifetimeMs?: number): void;
  showError(label: string, error: unknown, lifetimeMs?: number): void;
}

export type HudStore = UseBoundStore<StoreApi<HudState>>;

export const RESULT_MS = 6000;
export const ERROR_MS = 9000;

export function isGroqMissing(error: unknown): boolean {
  return plainErrorText(error).includes("GROQ_KEY_MISSING");
}

/** The settings hint for a missing Groq key, else the error's own text. */
export function errorText(error: unknown): string {
  return isGroqMissing(error) ? GROQ_KEY_MESSAGE : plainErrorText(error);
}

export interface HudDeps {
  clock: Pick<Clock, "setTimeout" | "clearTimeout">;
  /** Opens the settings drawer (the action of a missing-key error). */
  openSettings: () => void;
}

export function createHudStore(deps: HudDeps): HudStore {
  const { clock } = deps;
  let timer: TimerHandle | null = null;
  const cancel = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  };

  return create<HudState>()((set, get) => ({
    phase: "hidden",
    title: "",
    lines: [],

    show: (patch, lifetimeMs) => {
      cancel();
      set({ title: "", lines: [], confirm: undefined, action: undefined, ...patch });
      if (lifetimeMs !== undefined) {
        const mine = clock.setTimeout(() => {
          if (timer === mine) timer = null;
          set({ phase: "hidden" });
        }, lifetimeMs);
        timer = mine;
      }
    },
    hide: () => {
      cancel();
      set({ phase: "hidden", confirm: undefined });
    },
    setLastPlan: (plan) => set({ lastPlan: plan }),
    showResult: (title, lines = [], phase = "result", lifetimeMs = RESULT_MS) => {
      get().show({ phase, title, lines }, lifetimeMs);
    },
    showError: (label, error, lifetimeMs = ERROR_MS) => {
      if (isGroqMissing(error)) {
        get().show({
          phase: "error",
          title: GROQ_KEY_MESSAGE,
          lines: [{ text: `${label}: no Groq API key configured.`, tone: "dim" }],
          action: { label: "Open Settings", run: deps.openSettings },
        });
        return;
      }
      get().show({ phase: "error", title: label, lines: [{ text: errorText(error), tone: "error" }] }, lifetimeMs);
    },
  }));
}
