// The orchestrator card: the agents it commands grouped by team, with their
// status and last order; wiring mode to choose them; a composer for a new
// team already wired to it; and the input line that hands an order to the
// planner.

import { Handle, NodeResizer, Position, useReactFlow, type NodeProps } from "@xyflow/react";
import { useEffect, useMemo, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useStore } from "zustand";
import { useServices, useWiring } from "../app/servicesContext";
import type { TeamSpec } from "../board/placement";
import { TeamComposer } from "../board/TeamComposer";
import type { Console, Workspace } from "../board/types";
import { plural, isDone, teamOf } from "./fleet";
import { AgentAvatar, OrchestratorLogo, StatusBadge, TaskChip, useActiveWorkspace } from "./fleetParts";
import { baseName, cliShortName, consoleColor, focusConsole } from "./helpers";
import { addressedConsoles, spawnWiredTeam, toggleWire, wiredTargets } from "./wiring";
import "./orchestration.css";

export const ORCHESTRATOR_EXAMPLES = [
  "pass this task to codex",
  "@BACKEND add rate limiting to the API",
  "/status",
  "@all run the tests and fix failures",
  "have the reviewers check the last commit",
  "split the auth refactor between two agents",
];
export const EXAMPLE_MS = 5000;
const FIT_AFTER_SPAWN_MS = 120;

type View = "list" | "wire" | "team";

export interface ConsoleGroup {
  key: string;
  label: string;
  color?: string;
  consoles: Console[];
}

/** The addressed consoles by team, in the workspace's team order, then the teamless ones. */
export function consoleGroups(ws: Workspace | undefined, orcId: string): ConsoleGroup[] {
  if (!ws) return [];
  const { consoles } = addressedConsoles(ws, orcId);
  const groups: ConsoleGroup[] = [];
  for (const team of Object.values(ws.teams)) {
    const members = consoles.filter((c) => c.teamId === team.id);
    if (members.length) groups.push({ key: team.id, label: team.name, color: team.color, consoles: members });
  }
  const loose = consoles.filter((c) => !teamOf(ws, c));
  if (loose.length) {
    const label = wiredTargets(ws, orcId).size > 0 ? "Consoles" : "Unassigned";
    groups.push({ key: "", label, consoles: loose });
  }
  return groups;
}

/** The card's head counts: consoles, distinct existing teams, consoles with a task, tasks done. */
export function orchestratorCounts(ws: Workspace | undefined, orcId: string) {
  const { consoles } = addressedConsoles(ws, orcId);
  const teams = new Set(consoles.filter((c) => ws && teamOf(ws, c)).map((c) => c.teamId));
  const tasked = consoles.filter((c) => c.task);
  return { agents: consoles.length, groups: teams.size, tasks: tasked.length, done: tasked.filter(isDone).length };
}

/**
 * Hands the line to the planner; `busy` is set for as long as that takes and
 * cleared on every way out, a failing plan included. Answers whether it ran.
 */
export async function submitOrder(
  text: string,
  busy: boolean,
  deps: { setBusy(on: boolean): void; clear(): void; plan(text: string): Promise<void>; fail(err: unknown): void },
): Promise<boolean> {
  const line = text.trim();
  if (line === "" || busy) return false;
  deps.setBusy(true);
  deps.clear();
  try {
    await deps.plan(line);
  } catch (err) {
    deps.fail(err);
  } finally {
    deps.setBusy(false);
  }
  return true;
}

function ProgressRing({ done, total }: { done: number; total: number }) {
  const C = 50.3;
  return (
    <span className="orc-node__ring" title={`${done} of ${total} tasks done`}>
      <svg width={20} height={20} viewBox="0 0 20 20" aria-hidden="true">
        <circle cx={10} cy={10} r={8} className="orc-ring__track" />
        <circle
          cx={10}
          cy={10}
          r={8}
          className="orc-ring__done"
          strokeDasharray={`${(C * done) / total} ${C}`}
          transform="rotate(-90 10 10)"
        />
      </svg>
      <span className="orc-node__ring-text">
        {done}/{total}
      </span>
    </span>
  );
}

export function OrchestratorNode({ id, selected }: NodeProps) {
  const services = useServices();
  const { wiring, board, placement, planner, voice, hud, clock } = services;
  const rf = useReactFlow();
  const ws = useActiveWorkspace();
  const wiringOn = useWiring((s) => s.orcId === id);
  const voiceReplies = useStore(voice, (s) => s.voiceReplies);
  const [stored, setView] = useState<View>("list");
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [example, setExample] = useState(0);

  // Escape anywhere ends the wiring; so does the card going away.
  useEffect(() => {
    if (!wiringOn) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") wiring.getState().stop();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      if (wiring.getState().orcId === id) wiring.getState().stop();
    };
  }, [wiringOn, wiring, id]);

  useEffect(() => {
    let handle = clock.setTimeout(function next() {
      setExample((i) => (i + 1) % ORCHESTRATOR_EXAMPLES.length);
      handle = clock.setTimeout(next, EXAMPLE_MS);
    }, EXAMPLE_MS);
    return () => clock.clearTimeout(handle);
  }, [clock]);

  const view: View = wiringOn ? "wire" : stored === "wire" ? "list" : stored;
  const groups = useMemo(() => consoleGroups(ws, id), [ws, id]);
  const counts = useMemo(() => orchestratorCounts(ws, id), [ws, id]);
  const wired = useMemo(() => wiredTargets(ws, id), [ws, id]);
  const lastPlan = useStore(hud, (s) => s.lastPlan);

  const startWiring = () => {
    wiring.getState().start(id);
    setView("wire");
  };
  const stopWiring = () => {
    wiring.getState().stop();
    setView("list");
  };
  const togglePlus = () => {
    wiring.getState().stop();
    setView(view === "team" ? "list" : "team");
  };

  const spawnTeam = async (spec: TeamSpec) => {
    const teamId = await spawnWiredTeam(board, placement, id, spec);
    setView("list");
    clock.setTimeout(() => {
      void rf.fitView({ nodes: [{ id }, { id: teamId }], duration: 500, padding: 0.15 });
    }, FIT_AFTER_SPAWN_MS);
  };

  const submit = () =>
    void submitOrder(text, busy, {
      setBusy,
      clear: () => setText(""),
      plan: planner.planCommand,
      fail: (err) => {
        if (hud.getState().phase !== "error") hud.getState().showError("Orchestrator", err);
      },
    });

  const onInputKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      submit();
    }
  };

  const focus = (consoleId: string) => focusConsole(rf, board, clock, consoleId);
  const none = counts.agents === 0;
  const sub =
    `${plural(counts.agents, "agent")} · ${plural(counts.groups, "group")}` +
    (wired.size === 0 && counts.agents > 0 ? " · not wired (all)" : "");

  const frames = ws ? Object.values(ws.teams).filter((t) => ws.nodes.some((n) => n.id === t.id)) : [];
  const teamless = ws ? Object.values(ws.consoles).filter((c) => !teamOf(ws, c)) : [];

  return (
    <>
      <NodeResizer isVisible minWidth={300} minHeight={260} lineClassName="term-resize-line" handleClassName="term-resize-handle" />
      <div className={`orc-node${wiringOn ? " is-wiring" : ""}${selected ? " selected" : ""}`} data-tour="orchestrator">
        <div className="orc-node__head">
          <OrchestratorLogo />
          <div className="orc-node__titles">
            <div className="orc-node__title">Orchestrator</div>
            <div className="orc-node__sub">{sub}</div>
          </div>
          {counts.tasks > 0 && <ProgressRing done={counts.done} total={counts.tasks} />}
          <button type="button" className="orc-icon-btn nodrag" title="New team" onClick={togglePlus}>
            +
          </button>
          {wiringOn ? (
            <button type="button" className="pill-btn primary nodrag" onClick={stopWiring}>
              ✓ Done
            </button>
          ) : (
            <button
              type="button"
              className="pill-btn nodrag"
              title="Choose which teams and consoles this orchestrator commands"
              onClick={startWiring}
            >
              ⚡ Connect
            </button>
          )}
          <button type="button" className="orc-icon-btn nodrag" title="Close" onClick={() => board.getState().removeNode(id)}>
            ×
          </button>
        </div>

        <div className="orc-node__body nowheel">
          {view === "team" && (
            <div className="nodrag">
              <TeamComposer title="New team, wired to the orchestrator" onSpawn={spawnTeam} onCancel={() => setView("list")} />
            </div>
          )}

          {view === "wire" && (
            <div className="orc-wire nodrag">
              <div className="orc-wire__hint">Click teams or consoles on the board, or toggle them here. Tap Done when finished.</div>
              {frames.length > 0 && (
                <>
                  <div className="orc-wire__section">Groups</div>
                  {frames.map((t) => (
                    <button type="button" key={t.id} className="orc-wire__row" onClick={() => toggleWire(board, id, t.id)}>
                      <span className="orc-swatch" style={{ background: t.color }} />
                      <span className="orc-wire__name">{t.name}</span>
                      <span className="orc-dim">{Object.values(ws!.consoles).filter((c) => c.teamId === t.id).length}</span>
                      <span className="orc-wire__mark">{wired.has(t.id) ? "✓" : "+"}</span>
                    </button>
                  ))}
                </>
              )}
              {teamless.length > 0 && (
                <>
                  <div className="orc-wire__section">Consoles</div>
                  {teamless.map((c) => (
                    <button type="button" key={c.id} className="orc-wire__row" onClick={() => toggleWire(board, id, c.id)}>
                      <AgentAvatar name={c.name} color={consoleColor(ws, c)} size={16} />
                      <span className="orc-wire__name">{c.name}</span>
                      <span className="orc-dim">{cliShortName(c.cliId)}</span>
                      <span className="orc-wire__mark">{wired.has(c.id) ? "✓" : "+"}</span>
                    </button>
                  ))}
                </>
              )}
              {frames.length === 0 && teamless.length === 0 && (
                <div className="orc-empty__text">Nothing on the board yet. Press + to create a team.</div>
              )}
            </div>
          )}

          {view === "list" && (
            <>
              {lastPlan && <div className="orc-node__reply">↳ {lastPlan.reply}</div>}
              {groups.length === 0 ? (
                <div className="orc-empty">
                  <OrchestratorLogo size={22} />
                  <div className="orc-empty__title">No agents wired</div>
                  <div className="orc-empty__text">Spawn a fresh lane below, or tap Connect to wire existing consoles.</div>
                  <div className="orc-empty__buttons nodrag">
                    <button type="button" className="pill-btn" onClick={() => setView("team")}>
                      + Spawn agents
                    </button>
                    <button type="button" className="pill-btn" onClick={startWiring}>
                      ⚡ Connect
                    </button>
                  </div>
                </div>
              ) : (
                groups.map((g) => <GroupView key={g.key} group={g} ws={ws!} onFocus={focus} />)
              )}
            </>
          )}
        </div>

        <div className="orc-node__foot nodrag">
          <input
            className="orc-node__input"
            value={text}
            disabled={none}
            placeholder={none ? "Spawn or connect agents first" : `Try “${ORCHESTRATOR_EXAMPLES[example]}”`}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onInputKey}
            onKeyUp={(e) => e.stopPropagation()}
          />
          <button
            type="button"
            className="orc-icon-btn"
            title={voiceReplies ? "Spoken replies: on" : "Spoken replies: off"}
            onClick={() => voice.getState().setVoiceReplies(!voiceReplies)}
          >
            {voiceReplies ? "🔊" : "🔈"}
          </button>
          <button type="button" className="orc-send" title="Send" disabled={busy || text.trim() === ""} onClick={submit}>
            {busy ? <span className="orc-spinner" aria-label="Planning" /> : "↵"}
          </button>
        </div>
      </div>
      <Handle type="source" position={Position.Right} className="orc-handle" />
    </>
  );
}

function GroupView({ group, ws, onFocus }: { group: ConsoleGroup; ws: Workspace; onFocus(id: string): void }) {
  const tasked = group.consoles.filter((c) => c.task);
  const count =
    tasked.length > 0 ? (
      <span className="orc-group__count" title="tasks done">
        {tasked.filter(isDone).length}/{tasked.length} done
      </span>
    ) : (
      <span className="orc-group__count" title="working">
        {group.consoles.filter((c) => c.status === "working").length}/{group.consoles.length}
      </span>
    );
  return (
    <div className="orc-group">
      <div className="orc-group__head" style={group.color ? undefined : { color: "var(--text-faint)" }}>
        <span className="orc-swatch" style={{ background: group.color ?? "var(--text-faint)" }} />
        <span className="orc-group__label">{group.label.toUpperCase()}</span>
        {count}
      </div>
      {group.consoles.map((c) => (
        <button
          type="button"
          key={c.id}
          className="orc-row nodrag"
          title={c.statusDetail || c.status}
          onClick={() => onFocus(c.id)}
        >
          <AgentAvatar name={c.name} color={consoleColor(ws, c)} />
          <span className="orc-row__name">{c.name}</span>
          <span className="orc-row__meta">
            {c.task ? <TaskChip console={c} /> : `${cliShortName(c.cliId)} · ${baseName(c.worktree || c.cwd)}`}
          </span>
          {isDone(c) && c.status === "resting" ? (
            <span className="orc-badge is-done">✓ done</span>
          ) : (
            <StatusBadge status={c.status} paused={c.paused} />
          )}
        </button>
      ))}
    </div>
  );
}
