// Console output for whoever listens (the output-triggered loops), and when
// each console last printed anything (the idle-triggered loops).

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { Clock, TimerHandle } from "../app/clock";

export const LAST_OUTPUT_FLUSH_MS = 250;

export interface LastOutputState {
  /** Console id to the time of its last output (ms since the epoch). */
  lastOutput: Record<string, number>;
}

export type LastOutputStore = UseBoundStore<StoreApi<LastOutputState>>;

export type ConsoleOutputListener = (id: string, text: string) => void;

export interface ConsoleOutput {
  store: LastOutputStore;
  onConsoleOutput(listener: ConsoleOutputListener): () => void;
  lastOutputAt(id: string): number | undefined;
  /** One piece of a console's output. */
  publish(id: string, text: string): void;
}

export function createConsoleOutput(deps: { clock: Clock; logger?: Pick<typeof console, "error"> }): ConsoleOutput {
  const { clock } = deps;
  const logger = deps.logger ?? console;
  const store = create<LastOutputState>()(() => ({ lastOutput: {} }));
  const latest = new Map<string, number>();
  let batch: Record<string, number> = {};
  let flush: TimerHandle | null = null;
  const listeners: ConsoleOutputListener[] = [];

  return {
    store,
    onConsoleOutput(listener) {
      listeners.push(listener);
      return () => {
        const i = listeners.indexOf(listener);
        if (i >= 0) listeners.splice(i, 1);
      };
    },
    lastOutputAt: (id) => latest.get(id) ?? store.getState().lastOutput[id],
    publish(id, text) {
      const now = clock.now();
      latest.set(id, now);
      batch[id] = now;
      if (flush === null) {
        // Observers of the store see at most one change per flush interval.
        flush = clock.setTimeout(() => {
          flush = null;
          const merged = { ...store.getState().lastOutput, ...batch };
          batch = {};
          store.setState({ lastOutput: merged });
        }, LAST_OUTPUT_FLUSH_MS);
      }
      for (const listener of [...listeners]) {
        try {
          listener(id, text);
        } catch (err) {
          logger.error("console output listener failed", err);
        }
      }
    },
  };
}
