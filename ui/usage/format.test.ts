import { describe, expect, it } from "vitest";
import {
  MODEL_COLORS,
  OTHER_MODEL_COLOR,
  barPercent,
  compactNumber,
  dateWithoutYear,
  durationText,
  heatLevel,
  heatMap,
  heatThresholds,
  modelRows,
  shortModel,
  tokenBuckets,
} from "./format";
import { addDays, dayKey, localMidnight } from "./calendar";
import type { CliStats, StatDay } from "./types";

function day(date: string, input: number, output: number, cache: number, models: Record<string, number>): StatDay {
  return { date, input, output, cacheRead: cache, cacheWrite: 0, models };
}

function cli(days: StatDay[], over: Partial<CliStats> = {}): CliStats {
  return {
    days,
    byModel: [],
    favoriteModel: null,
    totalTokens: 0,
    sessions: 0,
    activeDays: 0,
    spanDays: 0,
    mostActiveDay: null,
    mostActiveDayTokens: 0,
    longestSessionMs: 0,
    ...over,
  };
}

const NOW = new Date(2025, 6, 16, 15, 0).getTime(); // a Wednesday
const daysAgo = (n: number) => dayKey(addDays(localMidnight(NOW), -n));

describe("numbers and names", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1500, "1.5k"],
    [12_345, "12.3k"],
    [2_000_000, "2M"],
    [3_450_000_000, "3.5B"],
  ])("compact %d → %s", (n, want) => expect(compactNumber(n)).toBe(want));

  it.each([
    [0, "—"],
    [-5, "—"],
    [59_999, "1m"],
    [29_000, "0m"],
    [3_600_000, "1h 0m"],
    [5_400_000, "1h 30m"],
    [90_000_000, "1d 1h"],
  ])("duration %d → %s", (ms, want) => expect(durationText(ms)).toBe(want));

  it.each([
    ["claude-sonnet-4-20250514", "sonnet-4"],
    ["claude-opus-4-1-20250805", "opus-4-1"],
    ["gpt-5-codex", "gpt-5-codex"],
    ["claude-x-2025051", "x-2025051"],
  ])("short model %s → %s", (m, want) => expect(shortModel(m)).toBe(want));

  it("drops the year of a date", () => expect(dateWithoutYear("2025-07-04")).toBe("07-04"));

  it.each([
    [0, 1_000_000, 0],
    [1, 1_000_000, 2],
    [500_000, 1_000_000, 50],
    [5, 5, 100],
  ])("bar of %d against %d is %d %%", (v, scale, want) => expect(barPercent(v, scale)).toBe(want));
});

describe("heat map levels", () => {
  it.each([
    [[], [0, 0, 0]],
    [[5], [5, 5, 5]],
    [[0, -1, 4, 1, 3, 2], [2, 3, 4]],
    [[10, 20, 30, 40, 50, 60, 70, 80], [30, 50, 70]],
  ])("thresholds of %j are %j", (values, want) => expect(heatThresholds(values)).toEqual(want));

  it.each([
    [0, 0],
    [-3, 0],
    [10, 1],
    [30, 1],
    [31, 2],
    [50, 2],
    [70, 3],
    [71, 4],
  ])("value %d is level %d against 30/50/70", (v, level) => expect(heatLevel(v, [30, 50, 70])).toBe(level));

  it("on a Monday the last column holds only today; on a Sunday it is full", () => {
    const monday = new Date(2025, 6, 14, 10).getTime();
    const sunday = new Date(2025, 6, 20, 10).getTime();
    const last = (now: number) => {
      const cells = heatMap([], now).cells;
      const col = cells[cells.length - 1]!.column;
      return cells.filter((c) => c.column === col).length;
    };
    expect(last(monday)).toBe(1);
    expect(last(sunday)).toBe(7);
    expect(heatMap([], sunday).cells).toHaveLength(53 * 7);
  });

  it("gives each cell its day's total and labels months from the Monday row", () => {
    const map = heatMap([day(daysAgo(0), 1, 2, 3, {}), day("2000-01-01", 9, 9, 9, {})], NOW);
    expect(map.cells.find((c) => c.key === daysAgo(0))!.value).toBe(6);
    expect(map.months[0]!.column).toBe(0);
    expect(map.months.length).toBeGreaterThanOrEqual(12);
  });
});

describe("tokens view", () => {
  it("shares a day's token kinds among its models by their share", () => {
    const s = cli([day(daysAgo(3), 200, 120, 80, { a: 300, b: 100 })]);
    const { used } = tokenBuckets(s, "30d", NOW);
    const rows = modelRows(s, "30d", used);
    expect(rows.map((r) => [r.model, r.input, r.output, r.cache, r.total])).toEqual([
      ["a", 150, 90, 60, 300],
      ["b", 50, 30, 20, 100],
    ]);
  });

  it("Last 30 days ignores older days; All time takes the exact model totals", () => {
    const s = cli([day(daysAgo(40), 10, 0, 0, { old: 10 }), day(daysAgo(1), 10, 0, 0, { a: 10 })], {
      byModel: [{ model: "a", input: 7, output: 1, cacheRead: 1, cacheWrite: 1, total: 10 }],
    });
    const r30 = tokenBuckets(s, "30d", NOW);
    expect(r30.buckets).toHaveLength(30);
    expect(r30.buckets[28]!.models).toEqual({ a: 10 });
    expect(modelRows(s, "30d", r30.used).map((r) => r.model)).toEqual(["a"]);
    const all = tokenBuckets(s, "all", NOW);
    expect(all.buckets.map((b) => b.key)).toEqual([daysAgo(40), daysAgo(1)]);
    const rows = modelRows(s, "all", all.used);
    expect(rows.find((r) => r.model === "a")).toMatchObject({ input: 7, output: 1, cache: 2, total: 10 });
  });

  it.each([
    [121, "monthly"],
    [100, "daily"],
  ])("a history beginning %d days ago is bucketed %s under All time", (ago, kind) => {
    const s = cli([day(daysAgo(ago), 1, 0, 0, { a: 1 }), day(daysAgo(0), 1, 0, 0, { a: 1 })]);
    const keys = tokenBuckets(s, "all", NOW).buckets.map((b) => b.key);
    expect(keys[0]!.length).toBe(kind === "monthly" ? 7 : 10);
  });

  it("colours the first seven models in order and the rest alike; drops models with nothing", () => {
    const models = Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`m${i}`, 100 - i]));
    models.zero = 0;
    const s = cli([day(daysAgo(0), 10, 10, 10, models)]);
    const rows = modelRows(s, "30d", s.days);
    expect(rows.map((r) => r.model)).toEqual(["m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"]);
    expect(rows.map((r) => r.color)).toEqual([...MODEL_COLORS, OTHER_MODEL_COLOR, OTHER_MODEL_COLOR]);
  });

  it("a day with a zero total divides by one", () => {
    const s = cli([day(daysAgo(0), 0, 0, 0, { a: 5 })]);
    expect(modelRows(s, "30d", s.days)[0]).toMatchObject({ input: 0, total: 5 });
  });
});
