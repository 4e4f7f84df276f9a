// The usage pill in the top bar, with its summary; the drawer's panel is in panel.tsx and
// loads its code when first opened.

import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { barPercent, compactNumber, dateWithoutYear, dayTotal, fullNumber } from "./format";
import type { UsageServices } from "./stores";
import type { UsageDay, UsageSummary } from "./types";
import "./usage.css";

const UsageContext = createContext<UsageServices | null>(null);

export function UsageProvider({ value, children }: { value: UsageServices; children: ReactNode }) {
  return <UsageContext.Provider value={value}>{children}</UsageContext.Provider>;
}

export function useUsage(): UsageServices {
  const u = useContext(UsageContext);
  if (!u) throw new Error("usage views outside UsageProvider");
  return u;
}

/** Keeps the summary fresh while the calling component is mounted. */
export function useUsageSummaryRefresh(): void {
  const { refresher } = useUsage();
  useEffect(() => refresher.acquire(), [refresher]);
}

function fiveHours(s: UsageSummary): number {
  return s.sessions5h.input + s.sessions5h.output;
}

export function UsagePill() {
  useUsageSummaryRefresh();
  const { summary } = useUsage();
  const data = useStore(summary, (s) => s.data);
  const error = useStore(summary, (s) => s.error);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", down);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", down);
      document.removeEventListener("keydown", key);
    };
  }, [open]);
  const today = data ? compactNumber(dayTotal(data.today)) : error ? "—" : "…";
  return (
    <div className="us-pill-wrap" ref={root}>
      <button
        type="button"
        className="us-pill"
        title={error ? `Usage unavailable: ${error}` : "Claude Code token usage"}
        onClick={() => setOpen((o) => !o)}
      >
        ⚡ <span className="us-pill-today">{today}</span> <span className="us-dim">·</span> 5h{" "}
        <span className="us-pill-5h">{data ? compactNumber(fiveHours(data)) : "…"}</span>
      </button>
      {open && (
        <div className="us-popover">
          <UsageSummaryPanel />
        </div>
      )}
    </div>
  );
}

export function Tile({ label, value, title, accent }: { label: string; value: string; title?: string; accent?: boolean }) {
  return (
    <div className={`us-tile${accent ? " accent" : ""}`} title={title}>
      <div className="us-tile-value">{value}</div>
      <div className="us-tile-label">{label}</div>
    </div>
  );
}

export function UsageSummaryPanel() {
  const { summary } = useUsage();
  const { data, error, loading, fetchedAt, refresh } = useStore(summary);
  if (!data) return <div className="us-note">{error ? `Usage unavailable: ${error}` : "Loading usage…"}</div>;
  const today = dayTotal(data.today);
  const month = data.days.reduce((s, d) => s + dayTotal(d), 0);
  const breakdown: [string, number][] = [
    ["Input", data.today.input],
    ["Output", data.today.output],
    ["Cache read", data.today.cacheRead],
    ["Cache write", data.today.cacheWrite],
  ];
  return (
    <div className="us-summary">
      <div className="us-head">
        <b>Token usage</b>
        <span className="us-dim">updated {new Date(fetchedAt).toLocaleTimeString()}</span>
        <span className="st-grow" />
        <button type="button" className="us-icon" disabled={loading} onClick={() => void refresh()}>
          ↻
        </button>
      </div>
      <div className="us-tiles three">
        <Tile label="Today" value={compactNumber(today)} title={`${fullNumber(today)} tokens`} accent />
        <Tile label="Last 5h" value={compactNumber(fiveHours(data))} title={`${fullNumber(fiveHours(data))} tokens`} />
        <Tile label="30 days" value={compactNumber(month)} title={`${fullNumber(month)} tokens`} />
      </div>
      <UsageBarChart days={data.days} height={120} />
      <div className="us-subtitle">Today&apos;s breakdown</div>
      {breakdown.map(([label, v]) => (
        <div key={label} className="us-break">
          <span className="us-break-label">{label}</span>
          <span className="us-break-track">
            <span className="us-break-bar" style={{ width: `${(v / (today || 1)) * 100}%` }} />
          </span>
          <span className="us-break-value" title={fullNumber(v)}>
            {compactNumber(v)}
          </span>
        </div>
      ))}
    </div>
  );
}

export function UsageBarChart({ days, height }: { days: readonly UsageDay[]; height: number }) {
  const [hover, setHover] = useState<number | null>(null);
  const scale = Math.max(1, ...days.map(dayTotal));
  const pointed = hover === null ? undefined : days[hover];
  return (
    <div className="us-chart">
      <div className="us-bars" style={{ height }} onMouseLeave={() => setHover(null)}>
        {days.map((d, i) => (
          <div key={d.date} className={`us-col${hover === i ? " on" : ""}`} onMouseEnter={() => setHover(i)}>
            <div className="us-bar" style={{ height: `${barPercent(dayTotal(d), scale)}%` }} />
          </div>
        ))}
        {pointed && (
          <div className="us-tip" style={{ left: `${((hover! + 0.5) / days.length) * 100}%` }}>
            <b>{pointed.date}</b>
            <div>Total: {fullNumber(dayTotal(pointed))}</div>
            <div>Input: {fullNumber(pointed.input)}</div>
            <div>Output: {fullNumber(pointed.output)}</div>
            <div>Cache read: {fullNumber(pointed.cacheRead)}</div>
            <div>Cache write: {fullNumber(pointed.cacheWrite)}</div>
          </div>
        )}
      </div>
      {days.length > 0 && (
        <div className="us-axis">
          <span>{dateWithoutYear(days[0]!.date)}</span>
          <span>{dateWithoutYear(days[days.length - 1]!.date)}</span>
        </div>
      )}
    </div>
  );
}
