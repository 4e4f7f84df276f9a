// Polling that never overlaps itself: a slow repository must not pile up
// git processes. While a run is under way, timer ticks are dropped and
// explicit requests are folded into one run after it.

import type { Clock } from "../app/clock";

export interface Poller {
  /** Runs now, or once more after the run under way. Resolves when that run is done. */
  request(): Promise<void>;
  stop(): void;
}

export function startPoll(clock: Clock, intervalMs: number, run: () => Promise<void>): Poller {
  let stopped = false;
  let running: Promise<void> | null = null;
  let again: Promise<void> | null = null;
  let timer: unknown = null;

  const runOnce = (): Promise<void> => {
    running = (async () => {
      try {
        await run();
      } catch {
        // The run reports its own failures.
      }
    })().finally(() => {
      running = null;
    });
    return running;
  };

  const schedule = () => {
    if (stopped) return;
    timer = clock.setTimeout(() => {
      timer = null;
      if (!running) void runOnce();
      schedule();
    }, intervalMs);
  };

  const request = (): Promise<void> => {
    if (stopped) return Promise.resolve();
    if (!running) return runOnce();
    if (!again) {
      again = running.then(() => {
        again = null;
        return stopped ? undefined : runOnce();
      });
    }
    return again;
  };

  void request();
  schedule();
  return {
    request,
    stop: () => {
      stopped = true;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
    },
  };
}
