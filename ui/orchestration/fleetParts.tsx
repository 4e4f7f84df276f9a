// Small pieces the orchestrator card and the Mission Map share: a console's
// status badge, its avatar, the orchestrator's hub logo, the chip of its last
// order, the shown workspace and a re-rendering ticker.

import { useEffect, useReducer } from "react";
import { useBoard, useServices } from "../app/servicesContext";
import { shownWorkspace } from "../board/boardStore";
import type { Console, ConsoleStatus, Workspace } from "../board/types";
import "./fleet.css";

/** The shown workspace, following the board. */
export function useActiveWorkspace(): Workspace | undefined {
  return useBoard(shownWorkspace);
}

/** Re-renders the caller every `ms` milliseconds of the services' clock. */
export function useTicker(ms = 1000): void {
  const { clock } = useServices();
  const [, tick] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    let handle = clock.setTimeout(function again() {
      tick();
      handle = clock.setTimeout(again, ms);
    }, ms);
    return () => clock.clearTimeout(handle);
  }, [clock, ms]);
}

export function StatusBadge({ status, paused }: { status: ConsoleStatus; paused?: boolean }) {
  if (paused) return <span className="orc-badge is-paused">paused</span>;
  switch (status) {
    case "working":
      return <span className="orc-badge is-working">● running</span>;
    case "needs_you":
      return <span className="orc-badge is-needs">needs you</span>;
    case "starting":
      return <span className="orc-badge is-starting">starting</span>;
    case "exited":
      return <span className="orc-badge is-exited">exited</span>;
    default:
      return <span className="orc-badge is-resting">resting</span>;
  }
}

export function AgentAvatar({ name, color, size = 22 }: { name: string; color: string; size?: number }) {
  return (
    <span className="orc-avatar" style={{ width: size, height: size, background: color, fontSize: size / 2 }} aria-hidden="true">
      {name.charAt(0).toUpperCase()}
    </span>
  );
}

const SPOKES: ReadonlyArray<[number, number]> = [
  [4.5, 6],
  [19.5, 6],
  [4.5, 18],
  [19.5, 18],
];

export function OrchestratorLogo({ size = 16 }: { size?: number }) {
  return (
    <span className="orc-logo" style={{ width: size + 8, height: size + 8 }} aria-hidden="true">
      <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2}>
        {SPOKES.map(([x, y]) => (
          <line key={`l${x}${y}`} x1={12} y1={12} x2={x} y2={y} />
        ))}
        <circle cx={12} cy={12} r={3} />
        {SPOKES.map(([x, y]) => (
          <circle key={`c${x}${y}`} cx={x} cy={y} r={1.6} />
        ))}
      </svg>
    </span>
  );
}

const TASK_MARK = { done: "✓", working: "●", sent: "→" } as const;

export function TaskChip({ console: c }: { console: Pick<Console, "task"> }) {
  if (!c.task) return null;
  return (
    <span className={`orc-task is-${c.task.state}`} title={c.task.text}>
      {TASK_MARK[c.task.state]} {c.task.text}
    </span>
  );
}
