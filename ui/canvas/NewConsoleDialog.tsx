// The dialog that starts one or more agent consoles: CLI, names, count,
// folder, team, first message and an optional git worktree per console.

import { useEffect, useRef, useState } from "react";
import { useBoard, useServices, useUi } from "../app/servicesContext";
import { errorText } from "../board/errors";
import type { SpawnRequest } from "../board/placement";
import type { Team } from "../board/types";
import { CliCatalog } from "../terminals/catalog";
import { CHIP_MARKS, chipState, clampCount, launchLabel, launchNames, MAX_COUNT, MIN_COUNT } from "./newConsole";
import { pickFolder } from "./actions";
import { useViewportCenter } from "./viewport";

const NO_TEAMS: Record<string, Team> = {};

export function NewConsoleDialog() {
  const open = useUi((s) => s.newConsoleOpen);
  return open ? <NewConsoleForm /> : null;
}

function NewConsoleForm() {
  const { board, ui, placement, ipc } = useServices();
  const detected = useUi((s) => s.detected);
  const teams = useBoard((s) => s.ws()?.teams ?? NO_TEAMS);
  const center = useViewportCenter();

  // Everything starts afresh with each opening.
  const [offered] = useState(() => placement.freeConsoleNames(1)[0] ?? "");
  const [cliId, setCliId] = useState(() => ui.getState().defaultCli);
  const [name, setName] = useState(offered);
  // The field holds what is typed; the count is that, clamped. The field itself is
  // clamped when it loses the focus and at launch, so clearing it to type another
  // number works.
  const [countText, setCountText] = useState(String(MIN_COUNT));
  const count = clampCount(countText);
  const [cwd, setCwd] = useState(() => board.getState().ws()?.cwd ?? "");
  const [teamId, setTeamId] = useState("");
  const [role, setRole] = useState("");
  const [worktree, setWorktree] = useState(false);
  const [launching, setLaunching] = useState(false);
  const [error, setError] = useState("");
  const nameInput = useRef<HTMLInputElement>(null);

  const close = () => ui.getState().setNewConsoleOpen(false);

  useEffect(() => {
    void ui.getState().detect();
    nameInput.current?.focus();
    // Escape closes from anywhere in the window, also from inside a field.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") ui.getState().setNewConsoleOpen(false);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [ui]);

  const browse = async () => {
    const folder = await pickFolder(ipc.fs);
    if (folder) setCwd(folder);
  };

  const launch = async () => {
    if (launching) return;
    setLaunching(true);
    setError("");
    setCountText(String(count));
    try {
      const req: SpawnRequest = { cliId, count, center: center(), worktree };
      const names = launchNames(count, name, offered);
      if (names) req.names = names;
      if (cwd.trim() !== "") req.cwd = cwd.trim();
      if (teamId !== "") req.teamId = teamId;
      const prompt = role.trim();
      if (prompt !== "") req.rolePrompt = prompt;
      await placement.spawnConsoles(req);
      close();
    } catch (err) {
      setError(`Launch failed: ${errorText(err)}`);
    } finally {
      setLaunching(false);
    }
  };

  return (
    <div className="modal-backdrop" onMouseDown={close}>
      <div
        className="modal panel new-console"
        role="dialog"
        aria-modal="true"
        aria-labelledby="new-console-title"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="modal-head">
          <span className="modal-title" id="new-console-title">
            New console
          </span>
          <button type="button" className="icon-btn" title="Close" onClick={close}>
            ✕
          </button>
        </div>

        <div className="field">
          <span className="field-label">Agent CLI</span>
          <div className="cli-grid">
            {CliCatalog.map((entry) => {
              const state = chipState(detected, entry.id);
              const mark = state === "installed" ? " ok" : state === "missing" ? " ko" : "";
              return (
                <button
                  type="button"
                  key={entry.id}
                  className={`cli-chip${entry.id === cliId ? " active" : ""}${state === "missing" ? " missing" : ""}`}
                  title={state === "missing" ? `${entry.command} not found in PATH` : entry.command}
                  aria-pressed={entry.id === cliId}
                  onClick={() => setCliId(entry.id)}
                >
                  <span className={`cli-mark${mark}`}>{CHIP_MARKS[state]}</span>
                  {entry.name}
                </button>
              );
            })}
          </div>
        </div>

        <div className="field-row">
          <label className="field grow">
            <span className="field-label">{count > 1 ? "Name prefix" : "Name"}</span>
            <input ref={nameInput} value={name} onChange={(e) => setName(e.target.value)} />
          </label>
          <label className="field count-field">
            <span className="field-label">Count</span>
            <input
              type="number"
              min={MIN_COUNT}
              max={MAX_COUNT}
              value={countText}
              onChange={(e) => setCountText(e.target.value)}
              onBlur={() => setCountText(String(count))}
            />
          </label>
        </div>

        <div className="field">
          <span className="field-label">Working directory</span>
          <div className="field-row">
            <input className="mono grow" aria-label="Working directory" value={cwd} onChange={(e) => setCwd(e.target.value)} />
            <button type="button" className="pill-btn" onClick={() => void browse()}>
              Browse
            </button>
          </div>
        </div>

        <label className="field">
          <span className="field-label">Team</span>
          <select value={teamId} onChange={(e) => setTeamId(e.target.value)}>
            <option value="">None</option>
            {Object.values(teams).map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </select>
        </label>

        <label className="field">
          <span className="field-label">Role / first task (optional — sent as the first message)</span>
          <textarea
            rows={3}
            placeholder="You are the reviewer. Read git diff and…"
            value={role}
            onChange={(e) => setRole(e.target.value)}
          />
        </label>

        <label className="check">
          <input type="checkbox" checked={worktree} onChange={(e) => setWorktree(e.target.checked)} />
          Run in its own git worktree
        </label>

        {error !== "" && (
          <div className="modal-error" role="alert">
            {error}
          </div>
        )}

        <div className="modal-foot">
          <button type="button" className="pill-btn ghost" onClick={close}>
            Cancel
          </button>
          <button type="button" className="pill-btn primary" disabled={launching} onClick={() => void launch()}>
            {launchLabel(launching, count)}
          </button>
        </div>
      </div>
    </div>
  );
}
