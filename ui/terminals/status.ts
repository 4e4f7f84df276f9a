// How console statuses read on the cards.

import type { ConsoleStatus } from "../app/ipc/types";

export const statusLabels: Record<ConsoleStatus, string> = {
  working: "working",
  resting: "ready",
  needs_you: "needs you",
  starting: "starting",
  exited: "exited",
};

/** The label of a status, or the status itself when it has none. */
export function statusLabel(status: string): string {
  return (statusLabels as Record<string, string>)[status] ?? status;
}
