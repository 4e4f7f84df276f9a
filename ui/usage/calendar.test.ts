// Day stepping across both daylight-saving changes of a European zone. TZ is
// set before any Date is made in this file's worker.
process.env.TZ = "Europe/Berlin";

import { describe, expect, it } from "vitest";
import { addDays, dayKey } from "./calendar";
import { heatMap, tokenBuckets } from "./format";
import type { CliStats } from "./types";

function stats(): CliStats {
  return {
    days: [],
    byModel: [],
    favoriteModel: null,
    totalTokens: 0,
    sessions: 0,
    activeDays: 0,
    spanDays: 0,
    mostActiveDay: null,
    mostActiveDayTokens: 0,
    longestSessionMs: 0,
  };
}

const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();

describe("calendar days in Europe/Berlin", () => {
  it("the zone is in effect (one hour ahead in winter, two in summer)", () => {
    expect(new Date(Date.UTC(2025, 0, 15, 12)).getHours()).toBe(13);
    expect(new Date(Date.UTC(2025, 6, 15, 12)).getHours()).toBe(14);
  });

  // 30 March 2025 has 23 hours, 26 October 2025 has 25.
  it.each([
    ["spring change", at(2025, 4, 10, 0, 30), "2025-03-12", "2025-04-10"],
    ["autumn change", at(2025, 11, 10, 23, 30), "2025-10-12", "2025-11-10"],
    ["day after the autumn change, just past midnight", at(2025, 10, 27, 0, 10), "2025-09-28", "2025-10-27"],
  ])("the 30-day buckets across the %s are 30 distinct calendar days", (_n, now, first, last) => {
    const keys = tokenBuckets(stats(), "30d", now).buckets.map((b) => b.key);
    expect(keys).toHaveLength(30);
    expect(new Set(keys).size).toBe(30);
    expect(keys[0]).toBe(first);
    expect(keys[29]).toBe(last);
    for (let i = 1; i < keys.length; i++) {
      const prev = new Date(`${keys[i - 1]}T12:00:00`);
      expect(dayKey(addDays(prev, 1))).toBe(keys[i]);
    }
  });

  it("stepping by 24 hours would repeat a day at the autumn change; calendar stepping does not", () => {
    const start = new Date(2025, 9, 26); // local midnight of the 25-hour day
    expect(dayKey(new Date(start.getTime() + 86_400_000))).toBe("2025-10-26"); // the fault
    expect(dayKey(addDays(start, 1))).toBe("2025-10-27");
    const spring = new Date(2025, 2, 30, 0, 30);
    expect(dayKey(addDays(spring, 1))).toBe("2025-03-31");
  });

  it("the heat map holds every day of the year once, across both changes", () => {
    const now = at(2025, 11, 5, 9); // a Wednesday
    const { cells } = heatMap([], now);
    const keys = cells.map((c) => c.key);
    expect(new Set(keys).size).toBe(keys.length);
    expect(keys[0]).toBe("2024-11-04"); // the Monday 52 weeks before this week's Monday
    expect(keys[keys.length - 1]).toBe("2025-11-05");
    expect(keys.length).toBe(52 * 7 + 3);
    expect(keys).toContain("2025-03-30");
    expect(keys).toContain("2025-10-26");
    expect(keys).toContain("2025-10-27");
    for (const c of cells) expect(c.key).toBe(dayKey(addDays(new Date(2024, 10, 4), c.column * 7 + c.row)));
  });
});
