// A console's status as a small badge, as the orchestration views show it.

import type { ConsoleStatus } from "../board/types";
import "./handoff.css";

export function statusBadgeText(status: ConsoleStatus, paused?: boolean): string {
  if (paused) return "paused";
  switch (status) {
    case "working":
      return "● running";
    case "needs_you":
      return "needs you";
    case "starting":
      return "starting";
    case "exited":
      return "exited";
    default:
      return "resting";
  }
}

export function StatusBadge({ status, paused }: { status: ConsoleStatus; paused?: boolean | undefined }) {
  const kind = paused ? "paused" : status;
  return <span className={`orc-badge orc-badge--${kind}`}>{statusBadgeText(status, paused)}</span>;
}
