// The usage panel in the drawer: each agent's stats, an overview, a heat map of the days and
// the tokens by model. Its code loads when the panel is first opened.

import { useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import { useServices } from "../app/servicesContext";
import type { PanelProps } from "../board/features/types";
import {
  HEAT_COLORS,
  barPercent,
  bucketSum,
  compactNumber,
  dateText,
  durationText,
  fullNumber,
  heatLevel,
  heatMap,
  modelRows,
  shortModel,
  tokenBuckets,
  type TokensRange,
} from "./format";
import type { CliStats, StatDay } from "./types";
import { Tile, useUsage, useUsageSummaryRefresh } from "./views";

export function UsagePanel({ onClose }: PanelProps) {
  useUsageSummaryRefresh();
  return (
    <div className="us-panel">
      <div className="panel-head">
        <span className="panel-title">⚡ Usage</span>
        <button type="button" className="icon-btn" title="Close" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="us-panel-body">
        <UsageStatsView />
      </div>
    </div>
  );
}

const AGENTS = [
  { key: "claude", tab: "Claude", name: "Claude Code", folder: "~/.claude/projects" },
  { key: "codex", tab: "Codex", name: "Codex", folder: "~/.codex/sessions" },
] as const;

export function UsageStatsView() {
  const { stats } = useUsage();
  const { data, error, loading, refresh } = useStore(stats);
  const [agent, setAgent] = useState<"claude" | "codex">("claude");
  const [view, setView] = useState<"overview" | "tokens">("overview");
  useEffect(() => {
    void stats.getState().refresh();
  }, [stats]);
  const info = AGENTS.find((a) => a.key === agent)!;
  const cli = data?.[agent];
  return (
    <div className="us-stats">
      <div className="us-top">
        {AGENTS.map((a) => (
          <button key={a.key} type="button" className={`us-tab${agent === a.key ? " on" : ""}`} onClick={() => setAgent(a.key)}>
            {a.tab}
          </button>
        ))}
        <span className="us-sep" />
        <button type="button" className={`us-tab${view === "overview" ? " on" : ""}`} onClick={() => setView("overview")}>
          Overview
        </button>
        <button type="button" className={`us-tab${view === "tokens" ? " on" : ""}`} onClick={() => setView("tokens")}>
          Tokens
        </button>
        <span className="st-grow" />
        <button type="button" className="us-icon" title="Rescan logs" disabled={loading} onClick={() => void refresh()}>
          {loading ? "…" : "↻"}
        </button>
      </div>
      {cli ? (
        cli.days.length === 0 ? (
          <div className="us-note">
            No {info.name} sessions found in {info.folder}.
          </div>
        ) : view === "overview" ? (
          <UsageOverview stats={cli} />
        ) : (
          <UsageTokensView stats={cli} />
        )
      ) : (
        <div className="us-note">{error ? `Usage unavailable: ${error}` : "Scanning session logs…"}</div>
      )}
      <div className="us-footer">Read from local session logs · nothing leaves your machine</div>
    </div>
  );
}

export function UsageOverview({ stats }: { stats: CliStats }) {
  return (
    <div className="us-overview">
      <UsageHeatMap days={stats.days} />
      <div className="us-tiles six">
        <Tile
          label="Favorite model"
          value={stats.favoriteModel ? shortModel(stats.favoriteModel) : "—"}
          title={stats.favoriteModel ?? ""}
        />
        <Tile label="Total tokens" value={compactNumber(stats.totalTokens)} title={fullNumber(stats.totalTokens)} />
        <Tile label="Sessions" value={fullNumber(stats.sessions)} />
        <Tile
          label="Active days"
          value={`${stats.activeDays}/${stats.spanDays}`}
          title="Active days in the last year / days since first activity"
        />
        <Tile label="Most active day" value={dateText(stats.mostActiveDay)} title={`${fullNumber(stats.mostActiveDayTokens)} tokens`} />
        <Tile label="Longest session" value={durationText(stats.longestSessionMs)} />
      </div>
    </div>
  );
}

const ROW_LABELS = ["Mon", "", "Wed", "", "Fri", "", ""];

export function UsageHeatMap({ days }: { days: readonly StatDay[] }) {
  const { clock } = useServices();
  const now = clock.now();
  const dayStamp = new Date(now).toDateString();
  const map = useMemo(() => heatMap(days, now), [days, dayStamp]);
  const [pointed, setPointed] = useState<{ key: string; value: number } | null>(null);
  return (
    <div className="us-heat">
      <div className="us-heat-months">
        {map.months.map((m) => (
          <span key={m.column} style={{ gridColumn: m.column + 1 }}>
            {m.label}
          </span>
        ))}
      </div>
      <div className="us-heat-body">
        <div className="us-heat-rows">
          {ROW_LABELS.map((l, i) => (
            <span key={i}>{l}</span>
          ))}
        </div>
        <div className="us-heat-grid" onMouseLeave={() => setPointed(null)}>
          {map.cells.map((c) => {
            const level = heatLevel(c.value, map.thresholds);
            return (
              <span
                key={c.key}
                className={`us-cell l${level}`}
                data-date={c.key}
                style={{ gridColumn: c.column + 1, gridRow: c.row + 1, background: HEAT_COLORS[level] || undefined }}
                onMouseEnter={() => setPointed({ key: c.key, value: c.value })}
              />
            );
          })}
        </div>
      </div>
      <div className="us-legend">
        <span>
          {pointed
            ? `${dateText(pointed.key)} · ${pointed.value > 0 ? `${fullNumber(pointed.value)} tokens` : "no activity"}`
            : "Last 365 days"}
        </span>
        <span className="st-grow" />
        <span>Less</span>
        {HEAT_COLORS.map((c, i) => (
          <span key={i} className={`us-cell l${i}`} style={{ background: c || undefined }} />
        ))}
        <span>More</span>
      </div>
    </div>
  );
}

export function UsageTokensView({ stats }: { stats: CliStats }) {
  const { clock } = useServices();
  const [range, setRange] = useState<TokensRange>("30d");
  const now = clock.now();
  const dayStamp = new Date(now).toDateString();
  const { buckets, rows } = useMemo(() => {
    const b = tokenBuckets(stats, range, now);
    return { buckets: b.buckets, rows: modelRows(stats, range, b.used) };
  }, [stats, range, dayStamp]);
  const [hover, setHover] = useState<number | null>(null);
  const total = rows.reduce((s, r) => s + r.total, 0);
  const scale = Math.max(1, ...buckets.map(bucketSum));
  const pointed = hover === null ? undefined : buckets[hover];
  return (
    <div className="us-tokens">
      <div className="us-top">
        <span className="us-tokens-total">
          <b>{compactNumber(total)}</b> tokens
        </span>
        <span className="st-grow" />
        <button type="button" className={`us-tab${range === "30d" ? " on" : ""}`} onClick={() => setRange("30d")}>
          Last 30 days
        </button>
        <button type="button" className={`us-tab${range === "all" ? " on" : ""}`} onClick={() => setRange("all")}>
          All time
        </button>
      </div>
      <div className="us-bars stacked" style={{ height: 170 }} onMouseLeave={() => setHover(null)}>
        {buckets.map((b, i) => {
          const sum = bucketSum(b);
          return (
            <div key={b.key} className={`us-col${hover === i ? " on" : ""}`} onMouseEnter={() => setHover(i)}>
              {sum > 0 && (
                <div className="us-stack" style={{ height: `${barPercent(sum, scale)}%` }}>
                  {rows
                    .filter((r) => (b.models[r.model] ?? 0) > 0)
                    .map((r) => (
                      <div key={r.model} style={{ flexGrow: b.models[r.model], background: r.color }} />
                    ))}
                </div>
              )}
            </div>
          );
        })}
        {pointed && (
          <div className="us-tip" style={{ left: `${Math.min(80, Math.max(20, ((hover! + 0.5) / buckets.length) * 100))}%` }}>
            <b>{pointed.title}</b> · {fullNumber(bucketSum(pointed))}
            {rows
              .filter((r) => pointed.models[r.model] !== undefined)
              .map((r) => (
                <div key={r.model}>
                  <span className="us-dot" style={{ background: r.color }} /> {shortModel(r.model)}:{" "}
                  {compactNumber(pointed.models[r.model]!)}
                </div>
              ))}
          </div>
        )}
      </div>
      {buckets.length > 0 && (
        <div className="us-axis">
          <span>{buckets[0]!.label}</span>
          <span>{buckets[buckets.length - 1]!.label}</span>
        </div>
      )}
      <div className="us-subtitle">By agent</div>
      {rows.length === 0 ? (
        <div className="us-note">No activity in this range.</div>
      ) : (
        <table className="us-table">
          <thead>
            <tr>
              <th>Model</th>
              <th>In</th>
              <th>Out</th>
              <th>Cache</th>
              <th>Total</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.model}>
                <td title={r.model}>
                  <span className="us-dot" style={{ background: r.color }} /> {shortModel(r.model)}
                </td>
                <td>{compactNumber(r.input)}</td>
                <td>{compactNumber(r.output)}</td>
                <td>{compactNumber(r.cache)}</td>
                <td className="us-accent">{compactNumber(r.total)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
