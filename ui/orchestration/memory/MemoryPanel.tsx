// The Memory panel: the facts of the active workspace's repository and of all
// repositories, their editor, the repository scan and the push into agents.

import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { useBoard } from "../../app/servicesContext";
import { shownWorkspace } from "../../board/boardStore";
import type { ModuleDeps } from "../../board/features/types";
import { firstJsonObject } from "../helpers";
import { errorText } from "../hud";
import { PanelFrame, useCanvasCenterPosition } from "../panel";
import { sendToConsoles } from "../planner";
import {
  memoryCategories,
  memoryText,
  normalizeCategory,
  parseScanReply,
  refreshPrompt,
  repoFolder,
  scanPrompt,
  REPO_UNAVAILABLE,
  type MemoryEntry,
  type MemoryModel,
  type MemoryScope,
} from "./model";
import { agentConsoles, agentsWord, teamAgentIds } from "./push";
import "./memory.css";

type View =
  | { kind: "list" }
  | { kind: "edit"; entry: MemoryEntry; isNew: boolean }
  | { kind: "scan"; startedMs: number }
  | { kind: "review"; items: { entry: MemoryEntry; on: boolean }[] };

interface Flash {
  text: string;
  tone: "ok" | "error";
}

const FLASH_MS = 4000;
const SCAN_STEPS = ["Launch", "Read the repo", "Write facts", "Wrap up"];

export function scanStep(elapsedMs: number): number {
  return elapsedMs < 4000 ? 0 : elapsedMs < 45_000 ? 1 : 2;
}

export function elapsedText(elapsedMs: number): string {
  const s = Math.floor(Math.max(0, elapsedMs) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export function createMemoryPanel(deps: ModuleDeps, model: MemoryModel) {
  const { board, clock, hud, ipc } = deps;

  return function MemoryPanel({ onClose }: { onClose: () => void }) {
    const ws = useBoard(shownWorkspace);
    const homeDir = useBoard((s) => s.homeDir);
    const folder = ws?.cwd ?? "";
    const mem = useStore(model.store);
    const [tab, setTab] = useState<MemoryScope>("repo");
    const [view, setView] = useState<View>({ kind: "list" });
    const [path, setPath] = useState<string | null | undefined>(undefined);
    const [flash, setFlash] = useState<Flash | null>(null);
    const [teamId, setTeamId] = useState("");
    const [consoleId, setConsoleId] = useState("");
    const [now, setNow] = useState(() => clock.now());
    const [refreshing, setRefreshing] = useState(false);
    const scanToken = useRef(0);
    const flashSeq = useRef(0);
    const viewRef = useRef(view);
    viewRef.current = view;
    const center = useCanvasCenterPosition();

    const repoOk = repoFolder(folder, homeDir) !== null;

    useEffect(() => {
      void model.ensureMemoryLoaded(folder);
    }, [folder]);

    useEffect(() => {
      let live = true;
      setPath(undefined);
      void model.memoryFilePath(tab, folder).then(
        (p) => live && setPath(p),
        () => live && setPath(null),
      );
      return () => {
        live = false;
      };
    }, [tab, folder]);

    useEffect(() => {
      if (view.kind !== "scan") return;
      const timer = setInterval(() => setNow(clock.now()), 500);
      return () => clearInterval(timer);
    }, [view.kind]);

    if (!ws) return null;

    const show = (text: string, tone: Flash["tone"]) => {
      const seq = ++flashSeq.current;
      setFlash({ text, tone });
      clock.setTimeout(() => {
        if (flashSeq.current === seq) setFlash(null);
      }, FLASH_MS);
    };
    const guard = (p: Promise<unknown>) => p.catch((e: unknown) => show(errorText(e), "error"));

    const repoList = mem.repo[folder] ?? [];
    const list = tab === "repo" ? repoList : mem.global;
    const enabled = model.enabledMemory(folder);
    const consoles = agentConsoles(ws);
    const teams = Object.values(ws.teams);

    const push = async (ids: string[], label: string) => {
      const text = memoryText(folder, model.enabledMemory(folder));
      if (text === "") return show("No enabled memory to push", "error");
      if (ids.length === 0) return show("No console to push to", "error");
      const outcomes = await sendToConsoles(board, ids, text);
      const failed = outcomes.filter((o) => !o.ok);
      if (failed.length === outcomes.length) return show(failed[0]?.error ?? "Push failed", "error");
      show(`Pushed to ${label}`, "ok");
      const sent = outcomes.length - failed.length;
      hud.getState().showResult(
        "Memory pushed",
        [{ text: `${enabled.length} entries → ${label} (${sent} ${agentsWord(sent)})`, tone: "ok" }],
        "result",
        3500,
      );
    };

    const startScan = async () => {
      const token = ++scanToken.current;
      setNow(clock.now());
      setView({ kind: "scan", startedMs: clock.now() });
      try {
        const reply = await ipc.llm.ask(scanPrompt([...repoList, ...mem.global]), { engine: "claude", cwd: folder });
        if (token !== scanToken.current) return;
        const items = parseScanReply(reply).map((raw) => ({
          entry: model.newMemoryEntry("repo", {
            category: normalizeCategory(raw.category),
            title: String(raw.title).trim(),
            body: raw.body === undefined || raw.body === null ? "" : String(raw.body).trim(),
            source: "scanned",
          }),
          on: true,
        }));
        if (items.length === 0) {
          show("Scan returned no usable facts", "error");
          setView({ kind: "list" });
        } else setView({ kind: "review", items });
      } catch (e) {
        if (token !== scanToken.current) return;
        show(errorText(e), "error");
        setView({ kind: "list" });
      }
    };

    const refresh = async (c: MemoryEntry) => {
      setRefreshing(true);
      try {
        const r = firstJsonObject(await ipc.llm.ask(refreshPrompt(c), { engine: "claude", cwd: folder }));
        const title = typeof r?.title === "string" ? r.title.trim() : "";
        if (!r || title === "") throw new Error("Claude returned no usable fact");
        const cur = viewRef.current;
        if (cur.kind === "edit" && cur.entry.id === c.id) {
          setView({
            ...cur,
            entry: {
              ...cur.entry,
              category: r.category === undefined ? cur.entry.category : normalizeCategory(r.category),
              title,
              body: typeof r.body === "string" ? r.body.trim() : "",
            },
          });
        }
        show("Refreshed — review, then Save", "ok");
      } catch (e) {
        show(errorText(e), "error");
      } finally {
        setRefreshing(false);
      }
    };

    const placeCard = () => {
      const c = center();
      board.getState().addNode("memory", {}, { x: c.x - 150, y: c.y - 120 }, { width: 300, height: 240 });
      show("Memory card placed — drag from its handle to consoles or team frames", "ok");
    };

    let body: React.ReactNode;
    if (view.kind === "edit") {
      const e = view.entry;
      const set = (patch: Partial<MemoryEntry>) => setView({ ...view, entry: { ...e, ...patch } });
      body = (
        <div className="mem-edit">
          <div className="mem-label">Category</div>
          <div className="mem-chips">
            {memoryCategories.map((c) => (
              <button key={c} type="button" className={`mem-chip${e.category === c ? " is-on" : ""}`} onClick={() => set({ category: c })}>
                {c}
              </button>
            ))}
          </div>
          <div className="mem-label">Title</div>
          <input
            className="mem-input"
            data-testid="memory-title"
            autoFocus={view.isNew}
            value={e.title}
            placeholder="e.g. Run tests with pnpm vitest"
            onChange={(ev) => set({ title: ev.target.value })}
          />
          <div className="mem-label">Body</div>
          <textarea
            className="mem-input mem-body-input"
            data-testid="memory-body"
            rows={4}
            value={e.body}
            placeholder="The fact, command, or convention agents should know."
            onChange={(ev) => set({ body: ev.target.value })}
          />
          <div className="mem-label">Applies to</div>
          <div className="mem-chips">
            <button type="button" className={`mem-chip${e.scope === "repo" ? " is-on" : ""}`} disabled={!repoOk} onClick={() => set({ scope: "repo" })}>
              This repo
            </button>
            <button type="button" className={`mem-chip${e.scope === "global" ? " is-on" : ""}`} onClick={() => set({ scope: "global" })}>
              All repos
            </button>
          </div>
          <label className="mem-check">
            <input type="checkbox" checked={e.enabled} onChange={(ev) => set({ enabled: ev.target.checked })} /> Enabled (included when
            pushing)
          </label>
          <div className="mem-actions">
            {!view.isNew && (
              <button
                type="button"
                className="pill-btn"
                onClick={() => void guard(model.removeMemoryEntry(folder, e)).then(() => setView({ kind: "list" }))}
              >
                Delete
              </button>
            )}
            {!view.isNew && (
              <button
                type="button"
                className="pill-btn"
                title="Re-derive this entry from the repo with Claude"
                disabled={refreshing || !repoOk}
                onClick={() => void refresh(e)}
              >
                {refreshing ? <span className="mem-spin" /> : null} Refresh
              </button>
            )}
            <span className="mem-gap" />
            <button type="button" className="pill-btn" onClick={() => setView({ kind: "list" })}>
              Cancel
            </button>
            <button
              type="button"
              className="pill-btn primary"
              data-testid="memory-save"
              disabled={e.title.trim() === ""}
              onClick={() => {
                const saved = { ...e, title: e.title.trim() };
                setTab(saved.scope);
                setView({ kind: "list" });
                void guard(model.upsertMemoryEntry(folder, saved));
              }}
            >
              Save
            </button>
          </div>
        </div>
      );
    } else if (view.kind === "scan") {
      const elapsed = now - view.startedMs;
      const step = scanStep(elapsed);
      body = (
        <div className="mem-scan">
          {SCAN_STEPS.map((label, i) => (
            <div key={label} className={`mem-step ${i < step ? "is-done" : i === step ? "is-now" : "is-pending"}`}>
              <span className="mem-step__mark">{i < step ? "✓" : i === step ? <span className="mem-spin" /> : "○"}</span> {label}
            </div>
          ))}
          <div className="mem-dim">
            {elapsedText(elapsed)} elapsed · Claude CLI is reading {folder}
          </div>
          <button
            type="button"
            className="pill-btn"
            onClick={() => {
              scanToken.current++;
              setView({ kind: "list" });
              show("Scan cancelled (the background claude run finishes on its own)", "ok");
            }}
          >
            Cancel
          </button>
        </div>
      );
    } else if (view.kind === "review") {
      const items = view.items;
      const k = items.filter((i) => i.on).length;
      const patch = (n: number, p: Partial<{ entry: MemoryEntry; on: boolean }>) =>
        setView({ kind: "review", items: items.map((it, j) => (j === n ? { ...it, ...p } : it)) });
      body = (
        <div className="mem-review">
          <div className="mem-head">Review proposals · {items.length} found</div>
          {items.map((it, n) => (
            <div key={it.entry.id} className={`mem-proposal${it.on ? "" : " is-off"}`}>
              <input type="checkbox" checked={it.on} onChange={(ev) => patch(n, { on: ev.target.checked })} />
              <div className="mem-proposal__fields">
                <select
                  className="mem-input"
                  value={it.entry.category}
                  onChange={(ev) => patch(n, { entry: { ...it.entry, category: normalizeCategory(ev.target.value) } })}
                >
                  {memoryCategories.map((c) => (
                    <option key={c}>{c}</option>
                  ))}
                </select>
                <input className="mem-input" value={it.entry.title} onChange={(ev) => patch(n, { entry: { ...it.entry, title: ev.target.value } })} />
                <textarea
                  className="mem-input"
                  rows={2}
                  value={it.entry.body}
                  onChange={(ev) => patch(n, { entry: { ...it.entry, body: ev.target.value } })}
                />
              </div>
            </div>
          ))}
          <div className="mem-actions">
            <button type="button" className="pill-btn" onClick={() => setView({ kind: "list" })}>
              Discard
            </button>
            <span className="mem-gap" />
            <button
              type="button"
              className="pill-btn primary"
              disabled={k === 0}
              onClick={() => {
                const chosen = items.filter((i) => i.on).map((i) => i.entry);
                setTab("repo");
                setView({ kind: "list" });
                void model
                  .addMemoryEntries(folder, "repo", chosen)
                  .then(() => show(`Added ${k} ${k === 1 ? "entry" : "entries"}`, "ok"))
                  .catch((e: unknown) => show(errorText(e), "error"));
              }}
            >
              Add {k} to memory
            </button>
          </div>
        </div>
      );
    } else {
      const loading = !!mem.loading[folder];
      body = (
        <div className="mem-list">
          <div className="mem-tabs">
            <button type="button" className={`mem-tab${tab === "repo" ? " is-on" : ""}`} onClick={() => setTab("repo")}>
              This repo ({repoList.length})
            </button>
            <button type="button" className={`mem-tab${tab === "global" ? " is-on" : ""}`} onClick={() => setTab("global")}>
              All repos ({mem.global.length})
            </button>
          </div>
          <div className="mem-path" title={path ?? ""}>
            {path === undefined ? "…" : path === null ? REPO_UNAVAILABLE : path}
          </div>
          <div className="mem-actions">
            <button
              type="button"
              className="pill-btn"
              data-testid="memory-new"
              disabled={tab === "repo" && !repoOk}
              onClick={() => setView({ kind: "edit", entry: model.newMemoryEntry(tab), isNew: true })}
            >
              New memory
            </button>
            <button
              type="button"
              className="pill-btn"
              data-testid="memory-scan"
              title="Claude CLI reads the repo and proposes facts"
              disabled={!repoOk}
              onClick={() => void startScan()}
            >
              Scan repo
            </button>
            <button type="button" className="pill-btn" title="Place a memory card on the board" onClick={placeCard}>
              Place card on board
            </button>
          </div>
          {mem.error && <div className="mem-error">{mem.error}</div>}
          {loading && list.length === 0 ? (
            <div className="mem-dim">Loading…</div>
          ) : list.length === 0 ? (
            <div className="mem-dim">
              {tab === "repo"
                ? "No memory for this repo yet. Scan the repo or add facts by hand."
                : "No global memory yet. Facts here apply to every repo."}
            </div>
          ) : (
            memoryCategories.map((cat) => {
              const group = list.filter((e) => e.category === cat);
              if (group.length === 0) return null;
              return (
                <div key={cat} className="mem-group">
                  <div className="mem-group__head">
                    {cat} <span className="mem-dim">{group.length}</span>
                  </div>
                  {group.map((e) => (
                    <div
                      key={e.id}
                      className={`mem-entry${e.enabled ? "" : " is-off"}`}
                      data-testid="memory-entry"
                      onClick={() => setView({ kind: "edit", entry: e, isNew: false })}
                    >
                      <input
                        type="checkbox"
                        checked={e.enabled}
                        title={e.enabled ? "Enabled" : "Disabled"}
                        onClick={(ev) => ev.stopPropagation()}
                        onChange={() => void guard(model.upsertMemoryEntry(folder, { ...e, enabled: !e.enabled }))}
                      />
                      <div className="mem-entry__text">
                        <div className="mem-entry__title">
                          {e.title} {e.source === "scanned" && <span className="mem-tag">scanned</span>}
                        </div>
                        {e.body !== "" && <div className="mem-entry__body">{e.body}</div>}
                      </div>
                    </div>
                  ))}
                </div>
              );
            })
          )}
          <div className="mem-push">
            <div className="mem-head">
              Push to… <span className="mem-dim">{enabled.length} enabled entries (this repo + all repos)</span>
            </div>
            <button
              type="button"
              className="pill-btn"
              data-testid="memory-push-all"
              onClick={() => void push(consoles.map((c) => c.id), "all agents")}
            >
              All agents ({consoles.length})
            </button>
            <div className="mem-row">
              <select className="mem-input" value={teamId} onChange={(ev) => setTeamId(ev.target.value)}>
                <option value="">Team…</option>
                {teams.map((t) => (
                  <option key={t.id} value={t.id}>
                    {t.name}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="pill-btn"
                disabled={teamId === ""}
                onClick={() => void push(teamAgentIds(ws, teamId), ws.teams[teamId]?.name || "team")}
              >
                Push
              </button>
            </div>
            <div className="mem-row">
              <select className="mem-input" value={consoleId} onChange={(ev) => setConsoleId(ev.target.value)}>
                <option value="">Console…</option>
                {consoles.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.name}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="pill-btn"
                disabled={consoleId === ""}
                onClick={() => void push(consoleId ? [consoleId] : [], ws.consoles[consoleId]?.name || "console")}
              >
                Push
              </button>
            </div>
          </div>
        </div>
      );
    }

    return (
      <PanelFrame title="Memory" icon="◈" onClose={onClose}>
        {body}
        {flash && <div className={`mem-flash is-${flash.tone}`}>{flash.text}</div>}
      </PanelFrame>
    );
  };
}
