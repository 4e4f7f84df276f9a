// The Handoff panel: choose the source consoles, the target (an existing
// console or a new one), a note and whether to wait for the sources to go
// quiet; below, the pending and recent handoffs.

import { useEffect, useState } from "react";
import { useBoard, useServices } from "../app/servicesContext";
import type { LlmSettings } from "../app/ipc/types";
import { selectActiveConsoles, shownWorkspace, type BoardStore } from "../board/boardStore";
import type { PanelProps } from "../board/features/types";
import type { Console } from "../board/types";
import { CliCatalog } from "../terminals/catalog";
import type { HandoffItem, HandoffQueue } from "./handoff";
import { findConsole, relativeAge } from "./helpers";
import { PanelField, PanelFrame, useNow } from "./panel";
import { StatusBadge } from "./fleetParts";
import "./handoff.css";

const NEW_TARGET = "__new__";
const ENGINE_NAMES: Record<LlmSettings["engine"], string> = { groq: "Groq", claude: "Claude CLI" };

/** The name of the engine that answers one-shot prompts, once the settings are read. */
function useEngineName(): string | null {
  const { ipc } = useServices();
  const [name, setName] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    ipc.llm.getSettings().then(
      (s: LlmSettings | null) => live && setName((s && ENGINE_NAMES[s.engine]) ?? null),
      () => live && setName(null),
    );
    return () => {
      live = false;
    };
  }, [ipc]);
  return name;
}

export function helpText(engine: string | null): string {
  const by = engine ? `the AI planner (${engine})` : "the AI planner";
  return `Summarize a session with ${by} and brief another agent. Select several sources to forward them all to one target.`;
}

export function startLabel(wait: boolean, sources: number): string {
  if (wait) return "Queue handoff";
  return sources > 1 ? "Forward now" : "Hand off now";
}

/** A console's name in the list; "?" once it is gone. */
const listedName = (board: BoardStore, id: string) => findConsole(board, id)?.console.name ?? "?";

function targetLabel(board: BoardStore, item: HandoffItem): string {
  return item.target.kind === "new" ? `new ${item.target.cliId}` : listedName(board, item.target.id);
}

function sourcesLabel(board: BoardStore, item: HandoffItem): string {
  return item.sources.map((s) => listedName(board, s)).join(" + ");
}

export function makeHandoffPanel(queue: HandoffQueue) {
  return function HandoffPanel({ onClose }: PanelProps) {
    const { board } = useServices();
    const ws = useBoard(shownWorkspace);
    const consoles = useBoard(selectActiveConsoles);
    const items = queue((s) => s.items);
    const engine = useEngineName();
    const [picked, setSources] = useState<string[]>([]);
    const [target, setTarget] = useState("");
    const [cliId, setCliId] = useState("claude");
    const [note, setNote] = useState("");
    const [wait, setWait] = useState(false);
    if (!ws) return null;
    // Only consoles still on the shown board count as chosen.
    const sources = picked.filter((id) => consoles.some((c) => c.id === id));

    const toggleSource = (id: string, on: boolean) =>
      setSources((list) => (on ? (list.includes(id) ? list : [...list, id]) : list.filter((s) => s !== id)));
    const targets = consoles.filter((c) => !sources.includes(c.id));
    const targetOk = target === NEW_TARGET || (target !== "" && targets.some((c) => c.id === target));
    const canStart = sources.length > 0 && targetOk;

    const submit = () => {
      if (!canStart) return;
      queue.getState().start({
        sources,
        target: target === NEW_TARGET ? { kind: "new", cliId } : { kind: "console", id: target },
        note,
        wait,
      });
      setNote("");
      setSources([]);
    };

    return (
      <PanelFrame title="Handoff" icon="⇄" onClose={onClose}>
        <div className="hof">
          <p className="hof-help">{helpText(engine)}</p>
          <div className="orc-field">
            <span className="orc-field__label">{sources.length > 1 ? `Sources (${sources.length}) — forward` : "Source"}</span>
            <div className="hof-sources">
              {consoles.length === 0 && <div className="hof-dim">No consoles</div>}
              {consoles.map((c) => (
                <SourceRow key={c.id} c={c} team={c.teamId !== undefined ? ws.teams[c.teamId]?.name : undefined} on={sources.includes(c.id)} onChange={toggleSource} />
              ))}
            </div>
          </div>
          <PanelField label="Target">
            <select className="hof-input" value={target} onChange={(e) => setTarget(e.target.value)}>
              <option value="">Choose…</option>
              {targets.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
              <option value={NEW_TARGET}>+ New console…</option>
            </select>
          </PanelField>
          {target === NEW_TARGET && (
            <PanelField label="New console CLI">
              <select className="hof-input" value={cliId} onChange={(e) => setCliId(e.target.value)}>
                {CliCatalog.filter((e) => e.id !== "shell").map((e) => (
                  <option key={e.id} value={e.id}>
                    {e.name}
                  </option>
                ))}
              </select>
            </PanelField>
          )}
          <PanelField label="Extra note (optional)">
            <textarea
              className="hof-input hof-note"
              rows={3}
              placeholder="e.g. focus on the failing auth tests first"
              value={note}
              onChange={(e) => setNote(e.target.value)}
            />
          </PanelField>
          <label className="hof-check">
            <input type="checkbox" checked={wait} onChange={(e) => setWait(e.target.checked)} />
            {`Wait for ${sources.length > 1 ? "all sources" : "source"} to finish (resting), up to 4h`}
          </label>
          <button type="button" className="pill-btn primary hof-start" disabled={!canStart} onClick={submit}>
            {startLabel(wait, sources.length)}
          </button>
          {items.length > 0 && <Pending queue={queue} items={items} board={board} />}
        </div>
      </PanelFrame>
    );
  };
}

function SourceRow({ c, team, on, onChange }: { c: Console; team: string | undefined; on: boolean; onChange: (id: string, on: boolean) => void }) {
  return (
    <label className="hof-source">
      <input type="checkbox" checked={on} onChange={(e) => onChange(c.id, e.target.checked)} />
      <span className="hof-mono">{c.name}</span>
      {team !== undefined && <span className="hof-dim">{team}</span>}
      <span className="hof-gap" />
      <StatusBadge status={c.status} paused={c.paused} />
    </label>
  );
}

function Pending({ queue, items, board }: { queue: HandoffQueue; items: HandoffItem[]; board: BoardStore }) {
  const now = useNow();
  // Names follow the board while the list is shown.
  useBoard((s) => s.workspaces);
  return (
    <div className="hof-pending">
      <div className="hof-pending__head">
        <span>Pending &amp; recent</span>
        <span className="hof-gap" />
        <button type="button" className="hof-link" onClick={() => queue.getState().clearFinished()}>
          clear finished
        </button>
      </div>
      {[...items].reverse().map((item) => {
        const detail = item.message ?? (item.state === "waiting" && item.wait ? "until resting" : "");
        return (
          <div key={item.id} className={`hof-item is-${item.state}`} data-testid="handoff-item">
            <div className="hof-item__line">
              <span className="hof-mono">{sourcesLabel(board, item)}</span>
              <span className="hof-dim">→</span>
              <span className="hof-mono">{targetLabel(board, item)}</span>
              <span className="hof-gap" />
              <span className="hof-state">{item.state}</span>
              {(item.state === "waiting" || item.state === "running") && (
                <button type="button" className="hof-link" onClick={() => queue.getState().cancel(item.id)}>
                  cancel
                </button>
              )}
            </div>
            <div className="hof-item__meta">{[detail, relativeAge(item.createdMs, now)].filter((t) => t !== "").join(" · ")}</div>
          </div>
        );
      })}
    </div>
  );
}
