// The coloured frame behind the cards of one team: name, counts, role and
// a small menu. Its body lets presses through to the canvas and the cards.

import "./terminalCard.css";
import { Handle, Position, type NodeProps } from "@xyflow/react";
import { CardResizer } from "../board/CardResizer";
import { memo, useEffect, useRef, useState, type CSSProperties, type SyntheticEvent } from "react";
import { createPortal } from "react-dom";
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

/** Where the menu opens: below the button, in window coordinates. */
interface MenuAnchor {
  left: number;
  top: number;
}

const MENU_GAP = 4;
const stop = (e: SyntheticEvent) => e.stopPropagation();

function TeamFrameView({ id }: Pick<NodeProps, "id">) {
  const { board, ipc } = useServices();
  const team = useBoard((s) => s.ws()?.teams[id]);
  const members = useBoard((s) => teamConsoleList(s.ws()?.consoles, id));
  const [menu, setMenu] = useState<MenuAnchor | null>(null);
  const [renaming, setRenaming] = useState(false);
  const cancelled = useRef(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const menuBox = useRef<HTMLDivElement>(null);
  const menuOpen = menu !== null;

  // The menu lies over the cards, outside the canvas; a press or a wheel elsewhere (which
  // moves the canvas under it) closes it.
  useEffect(() => {
    if (!menuOpen) return;
    const outside = (e: Event) => {
      const target = e.target as Node | null;
      if (target && (menuBox.current?.contains(target) || menuButton.current?.contains(target))) return;
      setMenu(null);
    };
    window.addEventListener("mousedown", outside, true);
    window.addEventListener("wheel", outside, true);
    return () => {
      window.removeEventListener("mousedown", outside, true);
      window.removeEventListener("wheel", outside, true);
    };
  }, [menuOpen]);

  if (!team) return null;

  const setMenuOpen = (open: boolean) => setMenu(open ? anchorBelow(menuButton.current) : null);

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
      <CardResizer minWidth={200} minHeight={120} />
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
        <button
          type="button"
          className="team-menu-btn nodrag"
          title="Team actions"
          ref={menuButton}
          onClick={() => setMenuOpen(!menuOpen)}
        >
          ⌄
        </button>
        {team.role && <span className="team-role">{team.role}</span>}
      </div>
      {menu &&
        createPortal(
          <div
            ref={menuBox}
            className="menu team-menu nodrag"
            style={{ left: menu.left, top: menu.top }}
            onMouseLeave={() => setMenuOpen(false)}
            onMouseDown={stop}
            onClick={stop}
            onDoubleClick={stop}
          >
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
          </div>,
          document.body,
        )}
    </div>
  );
}

function anchorBelow(button: HTMLElement | null): MenuAnchor {
  const r = button?.getBoundingClientRect();
  return r ? { left: r.left, top: r.bottom + MENU_GAP } : { left: 0, top: 0 };
}

export const TeamFrame = memo(TeamFrameView);
