// The bar along the top of the window: logo, workspace folder, workspace
// tabs, the live count, the modules' widgets and the Tools menu. The bar
// itself (and its left part) is the window's drag region.

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Clock } from "../app/clock";
import { modKeyLabel } from "../app/platform";
import { useBoard, useServices } from "../app/servicesContext";
import { dragRegion, onDragRegionMouseDown } from "../app/windowDrag";
import type { BoardData } from "../board/boardStore";
import { SETTINGS_DRAWER } from "../board/features/registry";
import { folderName } from "../board/geometry";
import { pickFolder } from "./actions";

export const CLOSE_CONFIRM_MS = 2500;

/** Consoles of every workspace that have not exited (paused ones count). */
export function liveCount(state: Pick<BoardData, "workspaces">): number {
  let n = 0;
  for (const ws of state.workspaces) for (const c of Object.values(ws.consoles)) if (c.status !== "exited") n += 1;
  return n;
}

/** A flag that clears itself a fixed time after it was set. */
function useArmed(clock: Clock, ms: number): [boolean, () => void] {
  const [armed, setArmed] = useState(false);
  const handle = useRef<unknown>(null);
  useEffect(() => () => clock.clearTimeout(handle.current), [clock]);
  const arm = () => {
    clock.clearTimeout(handle.current);
    setArmed(true);
    handle.current = clock.setTimeout(() => setArmed(false), ms);
  };
  return [armed, arm];
}

export interface WorkspaceTabProps {
  id: string;
  name: string;
  active: boolean;
  index: number;
  consoleCount: number;
  closable: boolean;
}

export function WorkspaceTab({ id, name, active, index, consoleCount, closable }: WorkspaceTabProps) {
  const { board, clock } = useServices();
  const [renaming, setRenaming] = useState(false);
  const [armed, arm] = useArmed(clock, CLOSE_CONFIRM_MS);
  const cancelled = useRef(false);

  const commit = (value: string) => {
    const trimmed = value.trim();
    if (!cancelled.current && trimmed !== "") board.getState().renameWorkspace(id, trimmed);
    cancelled.current = false;
    setRenaming(false);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") e.currentTarget.blur();
    else if (e.key === "Escape") {
      cancelled.current = true;
      e.currentTarget.blur();
    }
  };
  const onClose = () => {
    if (consoleCount === 0 || armed) board.getState().removeWorkspace(id);
    else arm();
  };

  return (
    <div
      role="tab"
      aria-selected={active}
      className={`ws-tab${active ? " active" : ""}`}
      title={`${name} · ${modKeyLabel("⌘")}${index + 1}`}
      onClick={() => board.getState().setActive(id)}
      onDoubleClick={() => {
        cancelled.current = false;
        setRenaming(true);
      }}
    >
      {renaming ? (
        <input
          className="ws-tab-input"
          defaultValue={name}
          autoFocus
          onFocus={(e) => e.currentTarget.select()}
          onClick={(e) => e.stopPropagation()}
          onDoubleClick={(e) => e.stopPropagation()}
          onKeyDown={onKeyDown}
          onBlur={(e) => commit(e.currentTarget.value)}
        />
      ) : (
        <span className="ws-tab-name">{name}</span>
      )}
      {consoleCount !== 0 && <span className="ws-tab-count">{consoleCount}</span>}
      {closable && (
        <button
          type="button"
          className={`ws-tab-close${armed ? " confirming" : ""}`}
          title={armed ? `Click again to close and kill ${consoleCount} console(s)` : "Close workspace"}
          onClick={(e) => {
            e.stopPropagation();
            onClose();
          }}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          {armed ? "kill?" : "×"}
        </button>
      )}
    </div>
  );
}

export function ToolsMenu() {
  const { registry, ui } = useServices();
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (wrap.current && e.target instanceof globalThis.Node && wrap.current.contains(e.target)) return;
      setOpen(false);
    };
    window.addEventListener("mousedown", onDown, true);
    return () => window.removeEventListener("mousedown", onDown, true);
  }, [open]);

  const pick = (run: () => void) => {
    run();
    setOpen(false);
  };

  return (
    <div className="tools-menu-wrap" ref={wrap}>
      <button type="button" className={`pill-btn${open ? " active" : ""}`} onClick={() => setOpen(!open)}>
        Tools ⌄
      </button>
      {open && (
        <div className="menu tools-menu" role="menu">
          {registry.tools.map((t) => {
            const Icon = t.lucide;
            return (
              <button
                type="button"
                role="menuitem"
                key={t.id}
                className="menu-item"
                onClick={() => pick(() => ui.getState().openTool(t.id))}
              >
                <span className="menu-icon">{Icon ? <Icon size={14} strokeWidth={1.8} /> : t.icon}</span>
                <span>{t.label}</span>
              </button>
            );
          })}
          {registry.tools.length > 0 && <div className="menu-sep" />}
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            onClick={() => pick(() => ui.getState().openDrawer(SETTINGS_DRAWER))}
          >
            <span className="menu-icon">⚙</span>
            <span>Settings</span>
          </button>
        </div>
      )}
    </div>
  );
}

interface TabInfo {
  id: string;
  name: string;
  consoleCount: number;
}

const tabInfoCache = new WeakMap<object, TabInfo[]>();

/** Tab data per workspace list, stable while the list is. */
function tabInfos(state: Pick<BoardData, "workspaces">): TabInfo[] {
  let infos = tabInfoCache.get(state.workspaces);
  if (!infos) {
    infos = state.workspaces.map((w) => ({ id: w.id, name: w.name, consoleCount: Object.keys(w.consoles).length }));
    tabInfoCache.set(state.workspaces, infos);
  }
  return infos;
}

export function TopBar() {
  const { board, registry, ipc } = useServices();
  const tabs = useBoard(tabInfos);
  const activeId = useBoard((s) => s.activeId);
  const cwd = useBoard((s) => s.ws()?.cwd);
  const live = useBoard(liveCount);

  const chooseFolder = async () => {
    const folder = await pickFolder(ipc.fs);
    if (folder) board.getState().setWorkspaceCwd(folder);
  };

  return (
    <header className="topbar" {...dragRegion} onMouseDown={onDragRegionMouseDown(ipc.window)}>
      <div className="topbar-left" {...dragRegion}>
        <div className="logo">
          <span className="logo-dot" />
          <span>Corvessa</span>
        </div>
        <button type="button" className="project-btn" title={cwd ?? ""} onClick={() => void chooseFolder()}>
          <span className="project-icon">▸</span>
          <span className="project-name">{cwd === undefined ? "…" : folderName(cwd)}</span>
        </button>
        <div className="ws-tabs">
          {tabs.map((t, i) => (
            <WorkspaceTab
              key={t.id}
              id={t.id}
              name={t.name}
              active={t.id === activeId}
              index={i}
              consoleCount={t.consoleCount}
              closable={tabs.length > 1}
            />
          ))}
          <button type="button" className="ws-add" title="New workspace" onClick={() => board.getState().addWorkspace()}>
            +
          </button>
        </div>
      </div>
      <div className="topbar-right">
        <span className={`live-pill${live !== 0 ? " on" : ""}`}>
          <span className="live-dot" />
          {live} live
        </span>
        {registry.topBarWidgets.map(({ id, component: W }) => (
          <W key={id} />
        ))}
        <ToolsMenu />
      </div>
    </header>
  );
}
