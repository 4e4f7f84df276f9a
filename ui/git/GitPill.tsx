// The git pill of the top bar: the shown workspace's branch and number of
// changed files, and a popover for a quick commit of chosen files and push.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { GitStatus, LogEntry, NumStat } from "../app/ipc/types";
import { useServices } from "../app/servicesContext";
import { ErrorBanner } from "../board/studio/ErrorBanner";
import { baseName, errorText, friendlyError } from "../board/studio/helpers";
import { useActiveCwd } from "../board/studio/hooks";
import { startPoll, type Poller } from "./poll";
import {
  cleanCommitMessage,
  cleanNote,
  commitNote,
  commitPrompt,
  displayRemote,
  isOpenableWebLink,
  pillTitle,
  relativeTime,
  remoteLink,
  statusCode,
  syncText,
  type CommitResult,
} from "./pill";
import "./git.css";

export const PILL_POLL_MS = 5000;
export const RECENT_COUNT = 5;

/** What a change of status that the popover reloads on is made of. */
function statusKey(s: GitStatus): string {
  return JSON.stringify([s.files.map((f) => [f.status, f.path]), s.ahead, s.behind]);
}

const signed = (sign: "+" | "−", n: number) => `${sign}${n}`;

export function GitPill() {
  const { ipc, clock } = useServices();
  const folder = useActiveCwd();
  const [status, setStatus] = useState<GitStatus | null>(null);
  const [open, setOpen] = useState(false);
  const [generation, setGeneration] = useState(0);
  const poller = useRef<Poller | null>(null);
  const wrap = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setStatus(null);
    if (!folder) return;
    let live = true;
    const p = startPoll(clock, PILL_POLL_MS, async () => {
      try {
        const st = await ipc.git.status(folder);
        if (live) setStatus(st);
      } catch {
        if (live) setStatus(null);
      }
    });
    poller.current = p;
    return () => {
      live = false;
      p.stop();
      if (poller.current === p) poller.current = null;
    };
  }, [ipc, clock, folder]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (wrap.current && e.target instanceof globalThis.Node && wrap.current.contains(e.target)) return;
      setOpen(false);
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const refreshStatus = useCallback(async () => {
    await poller.current?.request();
  }, []);

  if (!status?.isRepo) return null;
  const branch = status.branch || "HEAD";
  const count = status.files.length;
  return (
    <div className="gp-wrap" ref={wrap}>
      <button
        type="button"
        className={`pill-btn gp-pill${open ? " active" : ""}`}
        title={pillTitle(branch, count)}
        onClick={() => {
          if (!open) setGeneration((g) => g + 1);
          setOpen(!open);
        }}
      >
        <span className="gp-glyph">⎇</span>
        <span className="gp-branch">{branch}</span>
        <span className={`gp-count${count === 0 ? " clean" : ""}`}>{count === 0 ? "✓" : count}</span>
      </button>
      {open && <GitPopover key={generation} folder={folder} status={status} refreshStatus={refreshStatus} />}
    </div>
  );
}

interface PopoverProps {
  folder: string;
  status: GitStatus;
  refreshStatus: () => Promise<void>;
}

export function GitPopover({ folder, status, refreshStatus }: PopoverProps) {
  const { ipc, clock } = useServices();
  const { git } = ipc;
  const [counts, setCounts] = useState<NumStat[]>([]);
  const [remote, setRemote] = useState<string | null>(null);
  const [entries, setEntries] = useState<LogEntry[]>([]);
  const [excluded, setExcluded] = useState<Set<string>>(() => new Set());
  const [message, setMessage] = useState("");
  const [drafting, setDrafting] = useState(false);
  const [draftError, setDraftError] = useState("");
  const [committing, setCommitting] = useState(false);
  const [commitError, setCommitError] = useState("");
  const [result, setResult] = useState<CommitResult | null>(null);
  const [loading, setLoading] = useState(false);
  const autoDrafted = useRef(false);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const load = useCallback(async () => {
    setLoading(true);
    const [n, r, l] = await Promise.all([
      git.numstat(folder).catch(() => [] as NumStat[]),
      git.remoteUrl(folder).catch(() => null),
      git.logEntries(folder, RECENT_COUNT).catch(() => [] as LogEntry[]),
    ]);
    if (!alive.current) return;
    setCounts([...n].sort((a, b) => a.path.localeCompare(b.path)));
    setRemote(r || null);
    setEntries(l);
    setLoading(false);
  }, [git, folder]);

  const key = statusKey(status);
  useEffect(() => {
    void load();
  }, [load, key]);

  const included = useMemo(() => counts.filter((c) => !excluded.has(c.path)), [counts, excluded]);
  const sums = useMemo(
    () => included.reduce((acc, c) => ({ added: acc.added + c.added, removed: acc.removed + c.removed }), { added: 0, removed: 0 }),
    [included],
  );

  const draft = useCallback(
    async (paths: string[]) => {
      if (paths.length === 0) return;
      setDrafting(true);
      setDraftError("");
      try {
        const diff = await git.diffPaths(folder, paths);
        const answer = await ipc.llm.ask(commitPrompt(paths, diff), { cwd: folder });
        if (alive.current) setMessage(cleanCommitMessage(answer));
      } catch (err) {
        if (alive.current) setDraftError(friendlyError(err));
      } finally {
        if (alive.current) setDrafting(false);
      }
    },
    [git, ipc, folder],
  );

  useEffect(() => {
    if (autoDrafted.current || counts.length === 0 || message !== "") return;
    autoDrafted.current = true;
    void draft(counts.map((c) => c.path));
  }, [counts, message, draft]);

  const commitAndPush = async () => {
    const paths = included.map((c) => c.path);
    const text = message.trim();
    if (paths.length === 0 || text === "" || committing) return;
    setCommitting(true);
    setCommitError("");
    setResult(null);
    try {
      try {
        await git.commitPaths(folder, paths, text);
      } catch (err) {
        setCommitError(errorText(err));
        return;
      }
      let next: CommitResult;
      try {
        await git.push(folder);
        next = { count: paths.length, pushed: true };
      } catch (err) {
        next = { count: paths.length, pushed: false, pushError: errorText(err) };
      }
      if (!alive.current) return;
      setResult(next);
      setMessage("");
      setExcluded(new Set());
      autoDrafted.current = false;
      await refreshStatus();
      await load();
    } finally {
      if (alive.current) setCommitting(false);
    }
  };

  const onMessageKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    if ((e.metaKey || e.ctrlKey) && e.key === "Enter") {
      e.preventDefault();
      void commitAndPush();
    }
  };

  const toggle = (path: string) =>
    setExcluded((prev) => {
      const next = new Set(prev);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  const allIncluded = included.length === counts.length;

  const link = remoteLink(remote);
  const openLink = async () => {
    if (!link || !isOpenableWebLink(link.web)) return;
    try {
      await ipc.openUrl(link.web);
    } catch {
      window.open(link.web, "_blank", "noopener,noreferrer");
    }
  };

  const clean = status.files.length === 0 || counts.length === 0;
  const now = clock.now();
  return (
    <div className="gp-pop" onWheel={(e) => e.stopPropagation()}>
      <div className="gp-head">
        <div className="gp-head-text">
          <div className="gp-name" title={remote ? displayRemote(remote) : folder}>
            {link?.slug || baseName(folder) || "repository"}
          </div>
          <div className="gp-sub">
            ⎇ {status.branch || "HEAD"} · {syncText(status.ahead, status.behind)}
          </div>
        </div>
        <button
          type="button"
          className="st-btn"
          title="Refresh"
          disabled={loading}
          onClick={async () => {
            await refreshStatus();
            await load();
          }}
        >
          ↻
        </button>
        {link && (
          <button type="button" className="st-btn" title={`Open ${link.web}`} onClick={() => void openLink()}>
            ↗
          </button>
        )}
      </div>
      {clean ? (
        <div className="gp-clean">
          ✓ Working tree clean{cleanNote(result)}
        </div>
      ) : (
        <>
          <div className="gp-section">
            <label className="gp-check">
              <input
                type="checkbox"
                checked={allIncluded}
                onChange={() => setExcluded(allIncluded ? new Set(counts.map((c) => c.path)) : new Set())}
              />
              <span>CHANGES</span>
              <span className="gp-n">{counts.length}</span>
            </label>
            <span className="st-grow" />
            <span className="gp-add">{signed("+", sums.added)}</span>
            <span className="gp-del">{signed("−", sums.removed)}</span>
          </div>
          <div className="gp-files">
            {counts.map((c) => {
              const slash = c.path.lastIndexOf("/");
              return (
                <label key={c.path} className="gp-file" title={c.path}>
                  <input type="checkbox" checked={!excluded.has(c.path)} onChange={() => toggle(c.path)} />
                  <span className="gp-code">{statusCode(c.path, status.files)}</span>
                  <span className="gp-fname">{slash >= 0 ? c.path.slice(slash + 1) : c.path}</span>
                  <span className="gp-dir">{slash >= 0 ? c.path.slice(0, slash) : ""}</span>
                  <span className="gp-add">{signed("+", c.added)}</span>
                  <span className="gp-del">{signed("−", c.removed)}</span>
                </label>
              );
            })}
          </div>
          <div className="gp-message-row">
            <textarea
              className="gp-message"
              rows={3}
              placeholder={drafting ? "Generating commit message…" : "Commit message"}
              value={message}
              onChange={(e) => setMessage(e.target.value)}
              onKeyDown={onMessageKey}
            />
            <button
              type="button"
              className="st-btn gp-draft"
              title="Regenerate message with AI"
              disabled={drafting || included.length === 0}
              onClick={() => void draft(included.map((c) => c.path))}
            >
              {drafting ? "…" : "✦"}
            </button>
          </div>
          <ErrorBanner message={draftError} />
          {commitError && <div className="st-error st-pad-sm">{commitError}</div>}
          {result && <div className={`gp-note${result.pushError !== undefined ? " error" : ""}`}>{commitNote(result)}</div>}
          <button
            type="button"
            className="st-btn primary gp-commit"
            disabled={committing || included.length === 0 || message.trim() === ""}
            onClick={() => void commitAndPush()}
          >
            {committing ? "Committing…" : `Commit & Push ${included.length} ${included.length === 1 ? "file" : "files"}`}
          </button>
        </>
      )}
      <div className="gp-section gp-recent-head">RECENT</div>
      <div className="gp-recent">
        {entries.length === 0 ? (
          <div className="gp-none">No commits yet</div>
        ) : (
          entries.map((e) => (
            <div key={e.hash} className="gp-entry" title={`${e.hash} · ${e.author}`}>
              <span className="gc-hash">{e.hash}</span>
              <span className="gp-subject">{e.subject}</span>
              <span className="gp-when">{relativeTime(e.timeMs, now)}</span>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
