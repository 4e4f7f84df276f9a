// The coloured frame behind the cards of one team: name, counts, role and
// a small menu. Its body lets presses through to the canvas and the cards.

import "./terminalCard.css";
import { Handle, NodeResizer, Position, type NodeProps } from "@xyflow/react";
import { memo, useRef, useState, type CSSProperties } from "react";
import type { IpcClient } from "../app/ipc/client";
import { useBoard, useServices } from "../app/servicesContext";
import { teamConsoleList, type BoardStore } from "../board/boardStore";

/** Pauses or resumes every given console at once; only those whose session answered are marked. */
export async function pauseConsoles(
  deps: { ipc: Pick<IpcClient, "pty">; board: BoardStore },
  ids: string[],
  pause: boolean,
): Promise<void> {
  await Promise.all(
    ids.map((id) =>
      (pause ? deps.ipc.pty.pause(id) : deps.ipc.pty.resume(id)).then(
        () => deps.board.getState().updateConsole(id, { paused: pause }),
        () => {},
      ),
    ),
  );
}

function TeamFrameView({ id }: Pick<NodeProps, "id">) {
  const { board, ipc } = useServices();
  const team = useBoard((s) => s.ws()?.teams[id]);
  const members = useBoard((s) => teamConsoleList(s.ws()?.consoles, id));
  const [menuOpen, setMenuOpen] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const cancelled = useRef(false);
  if (!team) return null;

  const runningCount = members.filter((c) => c.status === "working").length;
  const pauseTeam = (pause: boolean) => {
    setMenuOpen(false);
    void pauseConsoles({ ipc, board }, board.getState().teamConsoles(id).map((c) => c.id), pause);
  };
  const startRename = () => {
    cancelled.current = false;
    setRenaming(true);
  };
  const commit = (value: string) => {
    if (!cancelled.current) {
      const name = value.trim();
      if (name !== "") board.getState().updateTeam(id, { name: name.toUpperCase() });
    }
    setRenaming(false);
  };

  return (
    <div className="team-frame" style={{ "--team-color": team.color } as CSSProperties}>
      <NodeResizer
        isVisible
        minWidth={200}
        minHeight={120}
        lineClassName="term-resize-line"
        handleClassName="term-resize-handle"
      />
      <Handle type="target" position={Position.Left} className="team-handle" isConnectable={false} />
      <div className="team-header">
        <span className="team-dot" />
        {renaming ? (
          <input
            className="team-name-input nodrag"
            defaultValue={team.name}
            autoFocus
            onKeyDown={(e) => {
              if (e.key === "Enter") e.currentTarget.blur();
              else if (e.key === "Escape") {
                cancelled.current = true;
                setRenaming(false);
              }
            }}
            onBlur={(e) => commit(e.currentTarget.value)}
          />
        ) : (
          <span className="team-name" onDoubleClick={startRename}>
            {team.name}
          </span>
        )}
        <span className="team-count">
          {members.length} · {runningCount} running
        </span>
        <button type="button" className="team-menu-btn nodrag" title="Team actions" onClick={() => setMenuOpen((o) => !o)}>
          ⌄
        </button>
        {team.role && <span className="team-role">{team.role}</span>}
      </div>
      {menuOpen && (
        <div className="menu team-menu nodrag" onMouseLeave={() => setMenuOpen(false)}>
          <button
            type="button"
            className="menu-item"
            onClick={() => {
              setMenuOpen(false);
              startRename();
            }}
          >
            Rename
          </button>
          <button type="button" className="menu-item" onClick={() => pauseTeam(true)}>
            Pause team
          </button>
          <button type="button" className="menu-item" onClick={() => pauseTeam(false)}>
            Resume team
          </button>
          <button
            type="button"
            className="menu-item danger"
            onClick={() => {
              setMenuOpen(false);
              board.getState().removeTeam(id);
            }}
          >
            Dissolve team
          </button>
        </div>
      )}
    </div>
  );
}

export const TeamFrame = memo(TeamFrameView);
