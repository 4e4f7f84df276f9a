// The card of one console: header with status, name, CLI, team and
// actions, and a body that shows the console's terminal. The terminal
// itself belongs to the terminal manager; the card only lends it a place.

import "./terminalCard.css";
import { Handle, Position, useReactFlow, type NodeProps } from "@xyflow/react";
import { Copy } from "lucide-react";
import { memo, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useStore } from "zustand";
import type { TimerHandle } from "../app/clock";
import { useBoard, useServices } from "../app/servicesContext";
import { CardResizer } from "../board/CardResizer";
import type { Console, Team } from "../board/types";
import { consoleDisplayName } from "../terminals/catalog";
import { statusLabel } from "../terminals/status";

export const CLOSE_CONFIRM_MS = 2_500;
export const DUPLICATE_FIT_DELAY_MS = 80;

const EMPTY_TEAMS: Record<string, Team> = {};

/** "paused" for a paused console, else its status. */
export function displayState(c: Pick<Console, "paused" | "status">): string {
  return c.paused ? "paused" : c.status;
}

/** The pill's tooltip: "paused", or the status label with the detail after " · ". */
export function statusText(c: Pick<Console, "paused" | "status" | "statusDetail">): string {
  if (c.paused) return "paused";
  const label = statusLabel(c.status);
  return c.statusDetail ? `${label} · ${c.statusDetail}` : label;
}

const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** Runs `fn` on the next animation frame; answers the cancel. */
function nextFrame(fn: () => void): () => void {
  if (typeof requestAnimationFrame === "function") {
    const handle = requestAnimationFrame(() => fn());
    return () => cancelAnimationFrame(handle);
  }
  const handle = setTimeout(fn, 16);
  return () => clearTimeout(handle);
}

function TerminalCardView({ id, selected }: Pick<NodeProps, "id" | "selected">) {
  const { board, terminals, placement, ipc, pendingResume, clock } = useServices();
  const c = useBoard((s) => s.ws()?.consoles[id]);
  const teams = useBoard((s) => s.ws()?.teams ?? EMPTY_TEAMS);
  const pending = useStore(pendingResume, (s) => s.pending.includes(id));
  const rf = useReactFlow();
  const body = useRef<HTMLDivElement>(null);
  const [confirming, setConfirming] = useState(false);
  const confirmTimer = useRef<TimerHandle | null>(null);
  const exists = c !== undefined;

  // The terminal lives in the manager; while mounted, the card shows it and
  // keeps it fitted to the body, at most once per frame.
  useEffect(() => {
    const el = body.current;
    if (!exists || !el) return;
    terminals.attach(id, el);
    let cancelFrame: (() => void) | null = null;
    const observer =
      typeof ResizeObserver === "function"
        ? new ResizeObserver(() => {
            cancelFrame?.();
            cancelFrame = nextFrame(() => {
              cancelFrame = null;
              terminals.fit(id);
            });
          })
        : null;
    observer?.observe(el);
    return () => {
      cancelFrame?.();
      observer?.disconnect();
      terminals.detach(id, el);
    };
  }, [id, exists, terminals]);

  useEffect(
    () => () => {
      if (confirmTimer.current !== null) clock.clearTimeout(confirmTimer.current);
    },
    [clock],
  );

  if (!c) return <div className="term-card term-missing">console not found</div>;

  const display = displayState(c);
  const text = statusText(c);
  const team = c.teamId !== undefined ? teams[c.teamId] : undefined;
  const zoomTo = () => void rf.fitView({ nodes: [{ id }], duration: 300, padding: 0.2 });

  const togglePause = () => {
    const wasPaused = !!c.paused;
    (wasPaused ? ipc.pty.resume(id) : ipc.pty.pause(id)).then(
      () => board.getState().updateConsole(id, { paused: !wasPaused }),
      () => {},
    );
  };

  const duplicate = () => {
    const copy = placement.duplicateConsole(id);
    if (copy === undefined) return;
    clock.setTimeout(
      () => void rf.fitView({ nodes: [{ id }, { id: copy }], duration: 400, padding: 0.2 }),
      DUPLICATE_FIT_DELAY_MS,
    );
  };

  const close = () => {
    if (confirmTimer.current !== null) clock.clearTimeout(confirmTimer.current);
    if (!confirming) {
      setConfirming(true);
      confirmTimer.current = clock.setTimeout(() => {
        confirmTimer.current = null;
        setConfirming(false);
      }, CLOSE_CONFIRM_MS);
      return;
    }
    confirmTimer.current = null;
    setConfirming(false);
    void board
      .getState()
      .removeConsole(id)
      .then(() => placement.fitTeamFrames());
  };

  const classes = ["term-card", `status-${display}`, selected ? "is-selected" : ""].filter(Boolean).join(" ");
  return (
    <div className={classes} data-tour="terminal" onMouseDown={() => terminals.focus(id)}>
      <CardResizer minWidth={360} minHeight={220} />
      <Handle type="target" position={Position.Left} className="term-handle" />
      <Handle type="source" position={Position.Right} className="term-handle" />
      <div className="term-header term-drag" onDoubleClick={zoomTo}>
        <span className={`status-dot dot-${display}`} />
        <span className="term-name" title={c.name}>
          {c.name}
        </span>
        <span className="term-meta">
          {consoleDisplayName(c)}
          {team && (
            <>
              {" · "}
              <span className="term-team" style={{ color: team.color }}>
                {team.name}
              </span>
            </>
          )}
          {c.worktree && (
            <span className="term-badge" title={c.worktree}>
              worktree
            </span>
          )}
        </span>
        <span className={`term-pill pill-${pending ? "resume" : display}`} title={text}>
          {pending ? "RESUME?" : (c.paused ? "paused" : statusLabel(c.status)).toUpperCase()}
        </span>
        <div className="term-actions nodrag" onMouseDown={stop} onDoubleClick={stop}>
          <select
            className="term-team-select"
            title="Assign to team"
            value={c.teamId ?? ""}
            onChange={(e) => {
              board.getState().assignToTeam(id, e.target.value || undefined);
              placement.fitTeamFrames();
            }}
          >
            <option value="">no team</option>
            {Object.values(teams).map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </select>
          <button type="button" className="icon-btn" title={c.paused ? "Resume" : "Pause"} onClick={togglePause}>
            {c.paused ? "▶" : "❚❚"}
          </button>
          <button type="button" className="icon-btn" title="Duplicate (same CLI, folder, team and role)" onClick={duplicate}>
            <Copy size={12} strokeWidth={2} aria-hidden />
          </button>
          <button type="button" className="icon-btn" title="Restart" onClick={() => void terminals.restart(id)}>
            ↻
          </button>
          <button type="button" className="icon-btn" title="Zoom to" onClick={zoomTo}>
            ⤢
          </button>
          <button
            type="button"
            className={`icon-btn${confirming ? " danger" : ""}`}
            title={confirming ? "Click again to close" : "Close"}
            onClick={close}
          >
            {confirming ? "close?" : "✕"}
          </button>
        </div>
      </div>
      <div className="term-body-wrap">
        <div ref={body} className="term-body nodrag nowheel nopan" />
        {pending && (
          <button
            type="button"
            className="term-resume-chip nodrag"
            title="Resume the last conversation of this console"
            onMouseDown={stop}
            onClick={() => void terminals.resolveResume(id, true)}
          >
            <span className="term-resume-icon">↺</span>
            <b>Resume last conversation?</b> Click to pick it back up · typing starts fresh
          </button>
        )}
      </div>
    </div>
  );
}

export const TerminalCard = memo(TerminalCardView);
