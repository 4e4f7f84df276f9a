// Figures of the usage views: totals, names, durations, the heat map's cells
// and levels, and the tokens view's buckets and rows.

import { formatCount } from "../board/studio/helpers";
import { addDays, dayKey, localMidnight, parseDay, weekdayFromMonday } from "./calendar";
import type { CliStats, StatDay, UsageDay } from "./types";

export const compactNumber = formatCount;

export function fullNumber(n: number): string {
  return Number.isFinite(n) ? n.toLocaleString() : "0";
}

export function dayTotal(d: UsageDay): number {
  return d.input + d.output + d.cacheRead + d.cacheWrite;
}

/** "claude-sonnet-4-20250514" → "sonnet-4". */
export function shortModel(model: string): string {
  return model.replace(/^claude-/, "").replace(/-\d{8}$/, "");
}

/** "07-04" of "2025-07-04". */
export function dateWithoutYear(date: string): string {
  const i = date.indexOf("-");
  return i < 0 ? date : date.slice(i + 1);
}

/** The locale's "Jul 4, 2025" of a "%Y-%m-%d" day; "—" for none. */
export function dateText(date: string | null | undefined): string {
  const day = date ? parseDay(date) : null;
  if (!day) return "—";
  return day.toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
}

export function durationText(ms: number): string {
  if (!(ms > 0)) return "—";
  const m = Math.round(ms / 60_000);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ${m % 60}m`;
  return `${Math.floor(h / 24)}d ${h % 24}h`;
}

/** Height of a bar in percent: 0 for nothing, at least 2 for anything. */
export function barPercent(value: number, scale: number): number {
  if (!(value > 0)) return 0;
  return Math.max(2, (value / Math.max(1, scale)) * 100);
}

// ---------------------------------------------------------------------------
// Heat map

export interface HeatCell {
  key: string;
  value: number;
  column: number;
  row: number;
}

export interface HeatMap {
  cells: HeatCell[];
  /** Column → the locale's short month name. */
  months: { column: number; label: string }[];
  thresholds: [number, number, number];
}

export const HEAT_COLUMNS = 53;

export function heatThresholds(values: readonly number[]): [number, number, number] {
  const sorted = values.filter((v) => v > 0).sort((a, b) => a - b);
  const at = (p: number) => (sorted.length === 0 ? 0 : sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]!);
  return [at(0.25), at(0.5), at(0.75)];
}

export function heatLevel(value: number, t: readonly [number, number, number]): 0 | 1 | 2 | 3 | 4 {
  if (value <= 0) return 0;
  if (value <= t[0]) return 1;
  if (value <= t[1]) return 2;
  if (value <= t[2]) return 3;
  return 4;
}

export const HEAT_COLORS = ["", "#f9731640", "#f9731680", "#f97316bf", "#fb923c"] as const;

export function heatMap(days: readonly StatDay[], nowMs: number): HeatMap {
  const values = new Map(days.map((d) => [d.date, dayTotal(d)]));
  const today = localMidnight(nowMs);
  const first = addDays(today, -(364 + weekdayFromMonday(today)));
  const todayKey = dayKey(today);
  const cells: HeatCell[] = [];
  const months: HeatMap["months"] = [];
  let lastMonth = -1;
  outer: for (let c = 0; c < HEAT_COLUMNS; c++) {
    const monday = addDays(first, 7 * c);
    if (monday > today) break;
    if (monday.getMonth() !== lastMonth) {
      lastMonth = monday.getMonth();
      months.push({ column: c, label: monday.toLocaleDateString(undefined, { month: "short" }) });
    }
    for (let w = 0; w < 7; w++) {
      const day = addDays(first, 7 * c + w);
      const key = dayKey(day);
      cells.push({ key, value: values.get(key) ?? 0, column: c, row: w });
      if (key === todayKey) break outer;
    }
  }
  return { cells, months, thresholds: heatThresholds([...values.values()]) };
}

// ---------------------------------------------------------------------------
// Tokens view

export type TokensRange = "30d" | "all";

export interface Bucket {
  key: string;
  label: string;
  title: string;
  models: Record<string, number>;
  input: number;
  output: number;
  cache: number;
}

export interface ModelRow {
  model: string;
  input: number;
  output: number;
  cache: number;
  total: number;
  color: string;
}

export const MODEL_COLORS = ["#f97316", "#60a5fa", "#a78bfa", "#4ade80", "#facc15", "#f472b6", "#2dd4bf"] as const;
export const OTHER_MODEL_COLOR = "#6b6058";
const MONTHLY_AFTER_MS = 120 * 86_400_000;

function emptyBucket(key: string, label: string, title: string): Bucket {
  return { key, label, title, models: {}, input: 0, output: 0, cache: 0 };
}

function addDay(b: Bucket, d: StatDay) {
  for (const [m, v] of Object.entries(d.models)) b.models[m] = (b.models[m] ?? 0) + v;
  b.input += d.input;
  b.output += d.output;
  b.cache += d.cacheRead + d.cacheWrite;
}

/** The buckets of the range and the days that went into them. */
export function tokenBuckets(stats: CliStats, range: TokensRange, nowMs: number): { buckets: Bucket[]; used: StatDay[] } {
  const used: StatDay[] = [];
  if (range === "30d") {
    const today = localMidnight(nowMs);
    const buckets: Bucket[] = [];
    const byKey = new Map<string, Bucket>();
    for (let i = 29; i >= 0; i--) {
      const key = dayKey(addDays(today, -i));
      const b = emptyBucket(key, dateWithoutYear(key), key);
      buckets.push(b);
      byKey.set(key, b);
    }
    for (const d of stats.days) {
      const b = byKey.get(d.date);
      if (!b) continue;
      addDay(b, d);
      used.push(d);
    }
    return { buckets, used };
  }
  const firstDay = stats.days[0] ? parseDay(stats.days[0].date) : null;
  const start = firstDay ?? localMidnight(nowMs);
  const monthly = nowMs - start.getTime() > MONTHLY_AFTER_MS;
  const buckets: Bucket[] = [];
  const byKey = new Map<string, Bucket>();
  for (const d of stats.days) {
    const key = monthly ? d.date.slice(0, 7) : d.date;
    let b = byKey.get(key);
    if (!b) {
      b = emptyBucket(key, monthly ? key : dateWithoutYear(key), key);
      byKey.set(key, b);
      buckets.push(b);
    }
    addDay(b, d);
    used.push(d);
  }
  return { buckets, used };
}

/** One row per model: each day's token kinds shared among its models by their share of the day. */
export function modelRows(stats: CliStats, range: TokensRange, used: readonly StatDay[]): ModelRow[] {
  const rows = new Map<string, Omit<ModelRow, "color">>();
  const row = (model: string) => {
    let r = rows.get(model);
    if (!r) {
      r = { model, input: 0, output: 0, cache: 0, total: 0 };
      rows.set(model, r);
    }
    return r;
  };
  for (const d of used) {
    const t = dayTotal(d) || 1;
    for (const [m, v] of Object.entries(d.models)) {
      const r = row(m);
      r.input += (d.input * v) / t;
      r.output += (d.output * v) / t;
      r.cache += ((d.cacheRead + d.cacheWrite) * v) / t;
      r.total += v;
    }
  }
  if (range === "all") {
    for (const m of stats.byModel) {
      rows.set(m.model, { model: m.model, input: m.input, output: m.output, cache: m.cacheRead + m.cacheWrite, total: m.total });
    }
  }
  return [...rows.values()]
    .filter((r) => r.total !== 0)
    .sort((a, b) => b.total - a.total)
    .map((r, i) => ({ ...r, color: MODEL_COLORS[i] ?? OTHER_MODEL_COLOR }));
}

export function bucketSum(b: Bucket): number {
  return Object.values(b.models).reduce((s, v) => s + v, 0);
}
