// What an empty workspace shows in the middle of the stage: three ways to
// start (a wired team, one agent, a saved preset) and the main shortcuts.

import { useReactFlow } from "@xyflow/react";
import { LayoutGrid, Terminal, Users } from "lucide-react";
import { useEffect, useState } from "react";
import { modKeyLabel } from "../app/platform";
import { useBoard, useOnboarding, useServices } from "../app/servicesContext";
import { errorText } from "../board/errors";
import type { TeamSpec } from "../board/placement";
import { TeamComposer } from "../board/TeamComposer";
import { ensureOrchestrator, orchestratorNodeId } from "../orchestration/orchestrator";
import { spawnWiredTeam } from "../orchestration/wiring";
import { delayedFit, fitShown, openAgent } from "./actions";
import { useViewportCenter } from "./viewport";

type View = "home" | "team" | "presets";

export function EmptyBoardPanel() {
  const { onboarding } = useServices();
  const activeId = useBoard((s) => s.activeId);
  const empty = useBoard((s) => (s.ws()?.nodes.length ?? 0) === 0);
  const loaded = useOnboarding((s) => s.loaded);
  const welcomeDone = useOnboarding((s) => s.state.welcomeDone);

  useEffect(() => {
    void onboarding.getState().load();
  }, [onboarding]);

  if (!empty || !loaded || !welcomeDone) return null;
  // Keyed so that the panel starts at "home" for each workspace and each time it empties.
  return <EmptyBoard key={activeId} />;
}

function EmptyBoard() {
  const services = useServices();
  const { board, placement, clock, newId, registry } = services;
  const rf = useReactFlow();
  const center = useViewportCenter();
  const presets = useBoard((s) => s.presets);
  const [view, setView] = useState<View>("home");
  const [error, setError] = useState("");
  const mod = modKeyLabel("⌘");

  const fitSoon = () => delayedFit(clock, (opts) => fitShown(board, rf.fitView, opts));

  const createTeam = async (spec: TeamSpec) => {
    setError("");
    try {
      ensureOrchestrator(board, newId, registry.cards);
      const orcId = orchestratorNodeId(board.getState().ws());
      if (orcId) await spawnWiredTeam(board, placement, orcId, spec);
      fitSoon();
    } catch (err) {
      setError(`Could not create the team: ${errorText(err)}`);
    }
  };

  const applyPreset = (id: string) => {
    board.getState().applyPreset(id);
    placement.fitTeamFrames();
    fitSoon();
  };

  return (
    <div className="eb-wrap">
      <div
        className={`eb-panel panel${view !== "home" ? " eb-panel--wide" : ""}`}
        onKeyDown={(e) => e.stopPropagation()}
        onKeyUp={(e) => e.stopPropagation()}
      >
        {view === "home" && (
          <>
            <div className="eb-title">This board is empty</div>
            <div className="eb-sub">Start with a team of agents, a single terminal, or a saved layout.</div>
            <div className="eb-actions">
              <button type="button" className="eb-action eb-action--primary" onClick={() => setView("team")}>
                <Users size={22} strokeWidth={1.8} />
                <span className="eb-action__label">Create a team</span>
                <span className="eb-action__hint">wired to an orchestrator</span>
              </button>
              <button type="button" className="eb-action" onClick={() => void openAgent(services, center())}>
                <Terminal size={22} strokeWidth={1.8} />
                <span className="eb-action__label">Open an agent</span>
                <span className="eb-action__hint mono">{mod}T</span>
              </button>
              <button type="button" className="eb-action" disabled={presets.length === 0} onClick={() => setView("presets")}>
                <LayoutGrid size={22} strokeWidth={1.8} />
                <span className="eb-action__label">Apply a preset</span>
                <span className="eb-action__hint">{presets.length} saved</span>
              </button>
            </div>
            <div className="eb-keys">
              <span>
                <kbd>{mod}T</kbd> new agent
              </span>
              <span>
                <kbd>{mod}K</kbd> command bar
              </span>
              <span>
                <kbd>
                  {mod}+ / {mod}−
                </kbd>{" "}
                zoom
              </span>
              <span>
                <kbd>{mod}1…9</kbd> workspaces
              </span>
            </div>
          </>
        )}
        {view === "team" && (
          <TeamComposer title="New team, wired to the orchestrator" onSpawn={createTeam} onCancel={() => setView("home")} />
        )}
        {view === "presets" && (
          <>
            <div className="eb-row">
              <span className="eb-title eb-title--small">Apply a preset</span>
              <button type="button" className="icon-btn" title="Back" onClick={() => setView("home")}>
                ✕
              </button>
            </div>
            <div className="eb-presets">
              {presets.map((p) => (
                <button type="button" key={p.id} className="eb-preset" onClick={() => applyPreset(p.id)}>
                  <span className="grow">{p.name}</span>
                  <span className="eb-preset__teams">{p.teams.map((t) => `${t.name} ×${t.count}`).join(" · ")}</span>
                  <span className="dim mono">{p.teams.reduce((n, t) => n + t.count, 0)}</span>
                </button>
              ))}
            </div>
          </>
        )}
        {error !== "" && (
          <div className="eb-error" role="alert">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}
