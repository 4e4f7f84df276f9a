// The git card: one repository's branch, changes, diff, log and worktrees,
// with the everyday operations on it. It polls the repository while it is
// on the canvas.

import type { NodeProps } from "@xyflow/react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { confirmAsync } from "../app/confirm";
import type { GitStatus, Worktree } from "../app/ipc/types";
import { useServices } from "../app/servicesContext";
import { StudioCardFrame } from "../board/studio/StudioCardFrame";
import { baseName, errorText } from "../board/studio/helpers";
import { useActiveCwd } from "../board/studio/hooks";
import type { NodeData } from "../board/types";
import { startPoll, type Poller } from "./poll";
import { diffLineClass, logLine, samePath, statusLetter } from "./status";
import "./git.css";

export const GIT_POLL_MS = 5000;
export const LOG_COUNT = 30;

export type GitTab = "changes" | "diff" | "log" | "worktrees";
const TABS: GitTab[] = ["changes", "diff", "log", "worktrees"];

interface Output {
  text: string;
  error: boolean;
}

function tabOf(data: NodeData): GitTab {
  return TABS.includes(data.tab as GitTab) ? (data.tab as GitTab) : "changes";
}

export function GitCard({ id, data, selected }: NodeProps & { data: NodeData }) {
  const { board, ipc, clock } = useServices();
  const { git } = ipc;
  const active = useActiveCwd();
  const repo = typeof data.repo === "string" && data.repo !== "" ? data.repo : active;
  const tab = tabOf(data);

  const [status, setStatus] = useState<GitStatus | null>(null);
  const [branches, setBranches] = useState<string[]>([]);
  const [diff, setDiff] = useState("");
  const [log, setLog] = useState("");
  const [worktrees, setWorktrees] = useState<Worktree[]>([]);
  const [message, setMessage] = useState("");
  const [newBranch, setNewBranch] = useState("");
  const [worktreeName, setWorktreeName] = useState("");
  const [running, setRunning] = useState<string | null>(null);
  const [output, setOutput] = useState<Output | null>(null);
  const poller = useRef<Poller | null>(null);

  useEffect(() => {
    setStatus(null);
  }, [repo]);

  useEffect(() => {
    if (!repo) return;
    let live = true;
    const refresh = async () => {
      try {
        const st = await git.status(repo);
        if (!live) return;
        setStatus(st);
        if (!st.isRepo) return;
        if (tab === "diff") {
          const d = await git.diff(repo);
          if (live) setDiff(d);
        } else if (tab === "log") {
          const l = await git.log(repo, LOG_COUNT);
          if (live) setLog(l);
        } else if (tab === "worktrees") {
          const w = await git.worktreeList(repo);
          if (live) setWorktrees(w);
        }
      } catch (err) {
        if (live) setOutput({ text: errorText(err), error: true });
      }
    };
    const p = startPoll(clock, GIT_POLL_MS, refresh);
    poller.current = p;
    return () => {
      live = false;
      p.stop();
      if (poller.current === p) poller.current = null;
    };
  }, [git, clock, repo, tab]);

  const isRepo = status?.isRepo ?? false;
  const branch = status?.branch ?? "";
  useEffect(() => {
    if (!repo || !isRepo) return;
    let live = true;
    git.branches(repo).then(
      (b) => live && setBranches(b),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [git, repo, isRepo, branch]);

  const refreshNow = () => void poller.current?.request();

  const act = async (label: string, run: () => Promise<unknown>): Promise<boolean> => {
    setRunning(label);
    setOutput(null);
    let ok = false;
    try {
      const result = await run();
      const text = typeof result === "string" ? result.trim() : "";
      setOutput({ text: text || `${label}: done`, error: false });
      ok = true;
    } catch (err) {
      setOutput({ text: `${label} failed: ${errorText(err)}`, error: true });
    }
    setRunning(null);
    refreshNow();
    return ok;
  };

  const chooseRepo = async () => {
    const folder = await ipc.fs.pickFolder().catch(() => null);
    if (folder) board.getState().updateNodeData(id, { repo: folder });
  };

  const commit = async () => {
    const text = message.trim();
    if (!text) return;
    if (await act("Commit", () => git.commit(repo, text, true))) setMessage("");
  };

  const onMessageKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    if ((e.metaKey || e.ctrlKey) && e.key === "Enter" && message.trim() !== "") {
      e.preventDefault();
      void commit();
    }
  };

  const files = status?.files ?? [];
  const busy = running !== null;
  const actions = (
    <>
      <button type="button" className="st-btn" title="Choose repository" onClick={() => void chooseRepo()}>
        Repo…
      </button>
      <button type="button" className="st-btn" title="Refresh" onClick={refreshNow}>
        ↻
      </button>
    </>
  );

  let body;
  if (!repo || status === null) {
    body = <div className="gc-empty">Loading…</div>;
  } else if (!status.isRepo) {
    body = (
      <div className="gc-empty">
        <div>
          <code>{repo}</code> is not a git repository.
        </div>
        <button type="button" className="st-btn" onClick={() => void chooseRepo()}>
          Choose another folder…
        </button>
      </div>
    );
  } else {
    const others = branches.filter((b) => b !== status.branch);
    body = (
      <>
        <div className="gc-head">
          <span className="gc-branch">⎇ {status.branch || "(detached)"}</span>
          {status.ahead > 0 && <span className="gc-ahead">↑{status.ahead}</span>}
          {status.behind > 0 && <span className="gc-behind">↓{status.behind}</span>}
          <span className="st-grow" />
          <select
            className="st-select nodrag"
            title="Switch branch"
            value=""
            onChange={(e) => {
              const b = e.target.value;
              if (b) void act(`Checkout ${b}`, () => git.checkout(repo, b, false));
            }}
          >
            <option value="">Switch branch ▾</option>
            {others.map((b) => (
              <option key={b} value={b}>
                {b}
              </option>
            ))}
          </select>
        </div>
        <div className="gc-row">
          <input
            className="gc-input nodrag"
            placeholder="new-branch-name"
            value={newBranch}
            onChange={(e) => setNewBranch(e.target.value)}
            onKeyDown={(e) => e.stopPropagation()}
          />
          <button
            type="button"
            className="st-btn"
            disabled={busy || newBranch.trim() === ""}
            onClick={async () => {
              const name = newBranch.trim();
              if (await act(`Create ${name}`, () => git.checkout(repo, name, true))) setNewBranch("");
            }}
          >
            + Branch
          </button>
          <button type="button" className="st-btn" disabled={busy} onClick={() => void act("Pull", () => git.pull(repo))}>
            {running === "Pull" ? "…" : "↓ Pull"}
          </button>
          <button type="button" className="st-btn" disabled={busy} onClick={() => void act("Push", () => git.push(repo))}>
            {running === "Push" ? "…" : "↑ Push"}
          </button>
        </div>
        <div className="gc-tabs" role="tablist">
          {TABS.map((t) => (
            <button
              type="button"
              role="tab"
              key={t}
              aria-selected={t === tab}
              className={`gc-tab${t === tab ? " on" : ""}`}
              onClick={() => board.getState().updateNodeData(id, { tab: t })}
            >
              {t === "changes" ? `Changes (${files.length})` : t[0]!.toUpperCase() + t.slice(1)}
            </button>
          ))}
        </div>
        <div className="gc-pane nowheel">
          {tab === "changes" &&
            (files.length === 0 ? (
              <div className="gc-empty">Working tree clean.</div>
            ) : (
              files.map((f) => {
                const s = statusLetter(f.status);
                return (
                  <div key={f.path} className="gc-file" title={`${f.status} ${f.path}`}>
                    <span className={`gc-letter ${s.cls}`}>{s.letter}</span>
                    <span className="gc-path">{f.path}</span>
                  </div>
                );
              })
            ))}
          {tab === "diff" &&
            (diff.trim() === "" ? (
              <div className="gc-empty">No changes.</div>
            ) : (
              <pre className="gc-diff">
                {diff.split("\n").map((line, i) => (
                  <div key={i} className={`gc-dl ${diffLineClass(line)}`}>
                    {line === "" ? " " : line}
                  </div>
                ))}
              </pre>
            ))}
          {tab === "log" && (
            <div className="gc-log">
              {log
                .split("\n")
                .filter((l) => l !== "")
                .map((line, i) => {
                  const entry = logLine(line);
                  return (
                    <div key={i} className="gc-logline">
                      {entry ? (
                        <>
                          <span className="gc-hash">{entry.hash}</span> {entry.rest}
                        </>
                      ) : (
                        line
                      )}
                    </div>
                  );
                })}
            </div>
          )}
          {tab === "worktrees" && (
            <>
              <div className="gc-row">
                <input
                  className="gc-input nodrag"
                  placeholder="worktree / branch name"
                  value={worktreeName}
                  onChange={(e) => setWorktreeName(e.target.value)}
                  onKeyDown={(e) => e.stopPropagation()}
                />
                <button
                  type="button"
                  className="st-btn"
                  disabled={busy || worktreeName.trim() === ""}
                  onClick={async () => {
                    const name = worktreeName.trim();
                    if (await act(`Add worktree ${name}`, () => git.worktreeAdd(repo, name))) setWorktreeName("");
                  }}
                >
                  + Add
                </button>
              </div>
              {worktrees.map((w) => (
                <div key={w.path} className="gc-worktree">
                  <span className="gc-wt-branch">{w.branch || "(detached)"}</span>
                  <span className="gc-path" title={w.path}>
                    {w.path}
                  </span>
                  <span className="gc-hash">{w.head.slice(0, 7)}</span>
                  {!samePath(w.path, repo) && (
                    <button
                      type="button"
                      className="gc-remove"
                      title="Remove worktree"
                      onClick={async () => {
                        if (await confirmAsync(`Remove worktree ${w.path}?`)) {
                          void act("Remove worktree", () => git.worktreeRemove(repo, w.path));
                        }
                      }}
                    >
                      🗑
                    </button>
                  )}
                </div>
              ))}
            </>
          )}
        </div>
        <div className="gc-commit">
          <textarea
            className="gc-message nodrag nowheel"
            rows={2}
            placeholder="Commit message"
            value={message}
            onChange={(e) => setMessage(e.target.value)}
            onKeyDown={onMessageKey}
          />
          <button
            type="button"
            className="st-btn primary"
            disabled={message.trim() === "" || files.length === 0 || busy}
            onClick={() => void commit()}
          >
            Commit all
          </button>
        </div>
        {output && (
          <div
            className={`gc-output${output.error ? " error" : ""}`}
            title="Click to dismiss"
            onClick={() => setOutput(null)}
          >
            {output.text}
          </div>
        )}
      </>
    );
  }

  return (
    <StudioCardFrame
      id={id}
      selected={selected}
      icon="⎇"
      title={repo ? baseName(repo) : "Git"}
      actions={actions}
      className="gc"
      minWidth={340}
      minHeight={300}
    >
      {body}
    </StudioCardFrame>
  );
}
