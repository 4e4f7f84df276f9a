// Plain stand-ins for the terminal card and the team frame.

import type { NodeProps } from "@xyflow/react";
import { useBoard } from "../app/servicesContext";

export function TerminalPlaceholder({ id }: NodeProps) {
  const c = useBoard((s) => s.ws()?.consoles[id]);
  return (
    <div className="term-placeholder">
      <div className="term-drag">
        <span className="term-name">{c?.name ?? id}</span>
        <span className="term-cli">{c?.cliId}</span>
        <span className={`term-status status-${c?.status ?? "starting"}`}>{c?.paused ? "paused" : c?.status}</span>
      </div>
      <div className="term-body-placeholder">{c?.cwd}</div>
    </div>
  );
}

export function TeamFramePlaceholder({ id }: NodeProps) {
  const team = useBoard((s) => s.ws()?.teams[id]);
  return (
    <div className="team-placeholder" style={{ borderColor: team?.color }}>
      <div className="team-header" style={{ color: team?.color }}>
        {team?.name}
      </div>
    </div>
  );
}
