// The Mission Map: the shown workspace's fleet as three columns
// (orchestrator, teams, consoles) with the lines of command between them,
// filters and a search, and an inspector that acts on one console, one team
// or the orchestrator.

import { useReactFlow } from "@xyflow/react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { useServices } from "../app/servicesContext";
import { consoleList } from "../board/boardStore";
import type { Console, Team, Workspace } from "../board/types";
import {
  COLUMNS,
  FLEET_FILTERS,
  GRAPH_MIN_W,
  LINK_LAYER_W,
  NODE_H,
  fleetBuckets,
  fleetFilter,
  highlightSet,
  isDone,
  killConsole,
  linkEmphasised,
  linkKind,
  missionLayout,
  plural,
  setConsolesPaused,
  sinceText,
  statusDot,
  statusLabel,
  teamOf,
  type FleetFilter,
  type MissionLayout,
  type MissionMapStore,
  type Selection,
} from "./fleet";
import { AgentAvatar, OrchestratorLogo, useActiveWorkspace, useTicker } from "./fleetParts";
import { baseName, cliShortName, consoleColor, focusConsole } from "./helpers";
import { addressedConsoles, orchestratorIdOf, setWire, wiredTargets } from "./wiring";
import "./fleet.css";

const OPEN_TICK_MS = 1000;
const CLOSED_TICK_MS = 60_000;
const FRAME_MS = 450;
/** At this window width or less the inspector is left out. */
export const INSPECTOR_MIN_WINDOW = 860;

function useWindowWidth(): number {
  const [w, setW] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setW(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return w;
}

/** Whether the console passes the search text (its name or its team's name) and the filter. */
export function consoleMatches(ws: Workspace, c: Console, search: string, filter: FleetFilter): boolean {
  const s = search.trim().toLowerCase();
  const team = teamOf(ws, c);
  const found = s === "" || c.name.toLowerCase().includes(s) || (team?.name.toLowerCase().includes(s) ?? false);
  return found && fleetFilter(c, filter);
}

interface Actions {
  select(sel: Selection): void;
  jump(id: string): void;
  frameTeam(id: string): void;
}

/** The Mission Map over the board while it is open. */
export function MissionMapView({ missionMap }: { missionMap: MissionMapStore }) {
  const open = useStore(missionMap, (s) => s.open);
  const ws = useActiveWorkspace();
  const { board, clock } = useServices();
  const rf = useReactFlow();
  const [filter, setFilter] = useState<FleetFilter>("all");
  const [search, setSearch] = useState("");
  const [sel, setSel] = useState<Selection>(null);
  const width = useWindowWidth();
  useTicker(open ? OPEN_TICK_MS : CLOSED_TICK_MS);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (sel) setSel(null);
      else missionMap.getState().toggle(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, sel, missionMap]);

  const layout = useMemo(() => (ws ? missionLayout(ws) : null), [ws]);
  if (!open || !ws || !layout) return null;

  const close = () => missionMap.getState().toggle(false);
  const actions: Actions = {
    select: setSel,
    jump: (id) => {
      close();
      focusConsole(rf, board, clock, id);
    },
    frameTeam: (id) => {
      close();
      void rf.fitView({ nodes: [{ id }], duration: FRAME_MS, padding: 0.12 });
    },
  };
  const all = consoleList(ws.consoles);
  const teamCount = Object.keys(ws.teams).length;
  const working = all.filter((c) => c.status === "working").length;
  const sub =
    (layout.orc ? "1 orchestrator · " : "") +
    `${plural(teamCount, "team")} · ${plural(all.length, "console")} · ${working} working`;

  return (
    <div className="mm-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="mm-panel" role="dialog" aria-label="Mission Map">
        <div className="mm-head">
          <div>
            <div className="mm-title">Mission Map</div>
            <div className="mm-sub">{sub}</div>
          </div>
          <button type="button" className="orc-icon-btn" title="Close (Esc)" onClick={close}>
            ×
          </button>
        </div>
        <div className="mm-tools">
          {FLEET_FILTERS.map((f) => (
            <button
              type="button"
              key={f.key}
              className={`mm-chip${filter === f.key ? " is-on" : ""}`}
              onClick={() => setFilter(f.key)}
            >
              {f.key !== "all" && <span className={`mm-dot is-${f.key}`} />}
              {f.label}
              <span className="mm-chip__n">{all.filter((c) => fleetFilter(c, f.key)).length}</span>
            </button>
          ))}
          <input
            className="mm-search"
            placeholder="⌕ Find a console or team"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => e.stopPropagation()}
            onKeyUp={(e) => e.stopPropagation()}
          />
        </div>
        <div className="mm-main">
          <div className="mm-graph-wrap" onMouseDown={(e) => e.target === e.currentTarget && setSel(null)}>
            <Graph ws={ws} layout={layout} sel={sel} filter={filter} search={search} actions={actions} />
            <div className="mm-legend">
              <span>
                <span className="mm-legend__line is-orc" /> Orchestrator
              </span>
              <span>
                <span className="mm-legend__line is-team" /> Team
              </span>
              <span>
                <span className="mm-legend__line is-bar" /> Command bar only
              </span>
              <span className="mm-legend__hint">Click to inspect · Double-click to jump there</span>
            </div>
          </div>
          {width > INSPECTOR_MIN_WINDOW && (
            <MissionInspector key={sel ? `${sel.kind}:${sel.id}` : ""} ws={ws} sel={sel} actions={actions} />
          )}
        </div>
      </div>
    </div>
  );
}

function Graph(props: {
  ws: Workspace;
  layout: MissionLayout;
  sel: Selection;
  filter: FleetFilter;
  search: string;
  actions: Actions;
}) {
  const { ws, layout, sel, filter, search, actions } = props;
  if (layout.cons.length === 0) return <div className="mm-empty">No consoles on this board yet.</div>;
  const lit = highlightSet(ws, layout, sel);
  const dimmed = (id: string, matches: boolean) => (sel !== null && !lit.has(id)) || !matches;
  const addressed = addressedConsoles(ws);
  const node = (
    kind: NonNullable<Selection>["kind"],
    id: string,
    col: keyof typeof COLUMNS,
    y: number,
    dim: boolean,
    onDouble: () => void,
    children: ReactNode,
  ) => (
    <div
      key={`${kind}:${id}`}
      className={`mm-node is-${kind}${dim ? " is-dim" : ""}${sel?.id === id ? " is-selected" : ""}`}
      data-id={id}
      style={{ left: COLUMNS[col].left, top: y, width: COLUMNS[col].width, height: NODE_H }}
      onMouseDown={(e) => {
        e.stopPropagation();
        actions.select({ kind, id });
      }}
      onDoubleClick={onDouble}
    >
      {children}
    </div>
  );

  return (
    <div
      className="mm-graph"
      style={{ height: layout.height, minWidth: GRAPH_MIN_W }}
      onMouseDown={(e) => e.target === e.currentTarget && actions.select(null)}
    >
      <svg className="mm-links" width={LINK_LAYER_W} height={layout.height} aria-hidden="true">
        {layout.links.map((l, i) => (
          <path
            key={i}
            d={l.d}
            className={`mm-link is-${l.kind}${linkEmphasised(l, sel, lit) ? " is-lit" : ""}`}
            data-kind={l.kind}
          />
        ))}
      </svg>
      {layout.orc &&
        node("orc", layout.orc.id, "orc", layout.orc.y, sel !== null && !lit.has(layout.orc.id), () => actions.jump(layout.orc!.id), (
          <>
            <OrchestratorLogo />
            <span className="mm-node__text">
              <span className="mm-node__name">Orchestrator</span>
              <span className="mm-node__meta">{addressed.consoles.length} agents</span>
            </span>
          </>
        ))}
      {layout.teams.map((t) => {
        const team = ws.teams[t.id]!;
        const members = consoleList(ws.consoles).filter((c) => c.teamId === t.id);
        const busy = members.filter((c) => c.status === "working").length;
        const matches = members.some((c) => consoleMatches(ws, c, search, filter));
        return node("team", t.id, "team", t.y, dimmed(t.id, matches), () => actions.frameTeam(t.id), (
          <>
            <span className="mm-dot" style={{ background: team.color }} />
            <span className="mm-node__text">
              <span className="mm-node__name">{team.name}</span>
              <span className="mm-node__meta">{busy > 0 ? `${busy} working` : `${members.length} idle`}</span>
            </span>
            <span className="mm-node__n">{members.length}</span>
            <span className="mm-bar">
              <span style={{ width: `${(100 * busy) / members.length}%` }} />
            </span>
          </>
        ));
      })}
      {layout.cons.map(({ console: c, y }) =>
        node("console", c.id, "console", y, dimmed(c.id, consoleMatches(ws, c, search, filter)), () => actions.jump(c.id), (
          <>
            <AgentAvatar name={c.name} color={consoleColor(ws, c)} size={18} />
            <span className="mm-node__text">
              <span className="mm-node__name">{c.name}</span>
              <span className="mm-node__meta">{c.task && !isDone(c) ? c.task.text : statusLabel(c)}</span>
            </span>
            <span className={`mm-status is-${statusDot(c)}`} />
          </>
        )),
      )}
    </div>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="mm-kv">
      <span className="mm-kv__k">{label}</span>
      <span className="mm-kv__v">{children}</span>
    </div>
  );
}

function MissionInspector({ ws, sel, actions }: { ws: Workspace; sel: Selection; actions: Actions }) {
  const body = (() => {
    if (sel?.kind === "console" && ws.consoles[sel.id]) return <ConsoleInspector ws={ws} c={ws.consoles[sel.id]!} actions={actions} />;
    if (sel?.kind === "team" && ws.teams[sel.id]) return <TeamInspector ws={ws} team={ws.teams[sel.id]!} actions={actions} />;
    if (sel?.kind === "orc") return <OrcInspector ws={ws} id={sel.id} actions={actions} />;
    return <FleetInspector ws={ws} />;
  })();
  return <aside className="mm-inspector">{body}</aside>;
}

function ConsoleInspector({ ws, c, actions }: { ws: Workspace; c: Console; actions: Actions }) {
  const { board, ipc, clock } = useServices();
  const [armed, setArmed] = useState(false);
  const [error, setError] = useState("");
  const team = teamOf(ws, c);
  const orc = orchestratorIdOf(ws);
  const kind = linkKind(ws, c);
  const kill = async () => {
    if (!armed) {
      setArmed(true);
      return;
    }
    setArmed(false);
    const r = await killConsole(board, ipc.pty, c.id);
    setError(r.ok ? "" : `Could not kill ${c.name}: ${r.error}`);
  };
  const members = team ? consoleList(ws.consoles).filter((m) => m.teamId === team.id).length : 0;
  return (
    <>
      <div className="mm-ins__head">
        <AgentAvatar name={c.name} color={consoleColor(ws, c)} size={34} />
        <div>
          <div className="mm-ins__title">{c.name}</div>
          <div className="mm-ins__sub">{cliShortName(c.cliId)}</div>
        </div>
      </div>
      <div className="mm-ins__buttons">
        <button type="button" className="pill-btn" onClick={() => actions.jump(c.id)}>
          ↗ Go to the console
        </button>
        <button type="button" className="pill-btn" onClick={() => void setConsolesPaused(board, ipc.pty, [c.id], !c.paused)}>
          {c.paused ? "▶ Resume" : "❚❚ Pause"}
        </button>
        <button type="button" className="pill-btn danger" disabled={c.status === "exited"} onClick={() => void kill()}>
          {armed ? "⊗ Kill?" : "⊗ Kill"}
        </button>
      </div>
      {error !== "" && (
        <div className="mm-error" role="alert">
          {error}
        </div>
      )}
      <div className="mm-ins__section">Now</div>
      <Row label="Status">
        <span className={`mm-status is-${statusDot(c)}`} /> {statusLabel(c)}
      </Row>
      <Row label="For">{sinceText(c.lastActivityMs, clock.now())}</Row>
      {c.statusDetail && <Row label="Detail">{c.statusDetail}</Row>}
      <Row label="Folder">{baseName(c.worktree || c.cwd)}</Row>
      {c.task && (
        <>
          <div className="mm-ins__section">Last order</div>
          <div className="mm-ins__task">
            {c.task.state === "done" ? "✓ done" : c.task.state === "working" ? "● working" : "→ sent"} {c.task.text}
          </div>
        </>
      )}
      <div className="mm-ins__section">Belongs to</div>
      {team ? (
        <button type="button" className="mm-link-row" onClick={() => actions.select({ kind: "team", id: team.id })}>
          <span className="mm-dot" style={{ background: team.color }} /> {team.name}
          <span className="mm-dim">{plural(members, "console")}</span> ›
        </button>
      ) : (
        <div className="mm-dim">No team</div>
      )}
      {orc !== undefined && kind !== "bar" ? (
        <button type="button" className="mm-link-row" onClick={() => actions.select({ kind: "orc", id: orc })}>
          Orchestrator
          <span className="mm-dim">
            {kind === "direct" ? "Wired directly" : kind === "team" ? "Through the team" : "Commands everyone (nothing wired)"}
          </span>
        </button>
      ) : (
        <div className="mm-link-row is-static">
          Command bar only <span className="mm-dim">Not wired to an orchestrator</span>
        </div>
      )}
    </>
  );
}

function TeamInspector({ ws, team, actions }: { ws: Workspace; team: Team; actions: Actions }) {
  const { board, ipc } = useServices();
  const members = consoleList(ws.consoles).filter((c) => c.teamId === team.id);
  const orc = orchestratorIdOf(ws);
  const wired = wiredTargets(ws, orc);
  const anyRunning = members.some((c) => !c.paused);
  const commanded = orc !== undefined && (wired.size === 0 || wired.has(team.id));
  return (
    <>
      <div className="mm-ins__head">
        <span className="mm-team-icon" style={{ background: team.color }}>
          {team.name.charAt(0)}
        </span>
        <div>
          <div className="mm-ins__title">{team.name}</div>
          <div className="mm-ins__sub">
            {plural(members.length, "console")}
            {team.role ? ` · ${team.role}` : ""}
          </div>
        </div>
      </div>
      <div className="mm-ins__buttons">
        <button type="button" className="pill-btn" onClick={() => actions.frameTeam(team.id)}>
          ⌖ Frame the team on the board
        </button>
        <button
          type="button"
          className="pill-btn"
          onClick={() => void setConsolesPaused(board, ipc.pty, members.map((c) => c.id), anyRunning)}
        >
          {anyRunning ? "❚❚ Pause team" : "▶ Resume team"}
        </button>
        {orc !== undefined && (
          <button type="button" className="pill-btn" onClick={() => setWire(board, orc, team.id, !wired.has(team.id))}>
            {wired.has(team.id) ? "Unwire" : "⚡ Wire"}
          </button>
        )}
      </div>
      <div className="mm-ins__section">Members</div>
      {members.map((c) => (
        <button type="button" key={c.id} className="mm-link-row" onClick={() => actions.select({ kind: "console", id: c.id })}>
          <AgentAvatar name={c.name} color={consoleColor(ws, c)} size={18} /> {c.name}
          <span className="mm-dim">{statusLabel(c)}</span>
          <span className={`mm-status is-${statusDot(c)}`} />
        </button>
      ))}
      <div className="mm-ins__section">Commanded by</div>
      {commanded ? (
        <button type="button" className="mm-link-row" onClick={() => actions.select({ kind: "orc", id: orc! })}>
          Orchestrator <span className="mm-dim">{`${members.length} agents · ${team.name}`}</span>
        </button>
      ) : (
        <div className="mm-link-row is-static">
          Command bar only <span className="mm-dim">Wire the team to the orchestrator to command it</span>
        </div>
      )}
    </>
  );
}

function OrcInspector({ ws, id, actions }: { ws: Workspace; id: string; actions: Actions }) {
  const addressed = addressedConsoles(ws, id);
  const tasked = addressed.consoles.filter((c) => c.task);
  const done = tasked.filter(isDone).length;
  const teams = addressed.teamIds.map((t) => ws.teams[t]).filter((t): t is Team => t !== undefined);
  const teamIds = new Set(teams.map((t) => t.id));
  const loose = addressed.consoles.filter((c) => c.teamId === undefined || !teamIds.has(c.teamId));
  return (
    <>
      <div className="mm-ins__head">
        <OrchestratorLogo />
        <div>
          <div className="mm-ins__title">Orchestrator</div>
          <div className="mm-ins__sub">
            {`${addressed.consoles.length} agents · `}
            {addressed.wired ? plural(addressed.teamIds.length, "wired team") : "nothing wired (commands everyone)"}
          </div>
        </div>
      </div>
      <div className="mm-ins__buttons">
        <button type="button" className="pill-btn" onClick={() => actions.jump(id)}>
          ↗ Go to the orchestrator
        </button>
      </div>
      <div className="mm-ins__section">Progress</div>
      <Row label="Orders done">
        {done}/{tasked.length}
      </Row>
      <span className="mm-bar is-wide">
        <span style={{ width: tasked.length ? `${(100 * done) / tasked.length}%` : 0 }} />
      </span>
      <div className="mm-ins__section">Commands</div>
      {teams.map((t) => (
        <button type="button" key={t.id} className="mm-link-row" onClick={() => actions.select({ kind: "team", id: t.id })}>
          <span className="mm-dot" style={{ background: t.color }} /> {t.name}
          <span className="mm-dim">{plural(consoleList(ws.consoles).filter((c) => c.teamId === t.id).length, "console")}</span>
        </button>
      ))}
      {loose.map((c) => (
        <button type="button" key={c.id} className="mm-link-row" onClick={() => actions.select({ kind: "console", id: c.id })}>
          <AgentAvatar name={c.name} color={consoleColor(ws, c)} size={18} /> {c.name}
          <span className="mm-dim">{addressed.wired ? "wired directly" : statusLabel(c)}</span>
        </button>
      ))}
    </>
  );
}

function FleetInspector({ ws }: { ws: Workspace }) {
  const all = consoleList(ws.consoles);
  const b = fleetBuckets(all);
  return (
    <>
      <div className="mm-ins__section">Fleet</div>
      <Row label="Working">{b.working}</Row>
      <Row label="Needs you">{b.needs}</Row>
      <Row label="Idle">{b.idle}</Row>
      <Row label="Done">{b.done}</Row>
      <div className="mm-ins__section">Structure</div>
      <Row label="Orchestrators">{ws.nodes.filter((n) => n.type === "orchestrator").length}</Row>
      <Row label="Teams">{Object.keys(ws.teams).length}</Row>
      <Row label="Consoles">{all.length}</Row>
      <Row label="Active loops">{ws.loops.filter((l) => l.active).length}</Row>
      <div className="mm-hint">Select a console, a team or the orchestrator to see what it is doing and act on it.</div>
    </>
  );
}
