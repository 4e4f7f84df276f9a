import { expect, it } from "vitest";
import { localDateKey } from "../dates";
import { chipTooltip, eventsOfDay, monthGrid, moveEvent, newEventDraft, saveEvent, stepMonth, type CalendarEvent } from "./calendar";

// Months that start on each weekday, Monday first, and both kinds of February.
it.each([
  ["Feb 2021: Monday, 28 days", 2021, 1, 4, "2021-02-01"],
  ["Jun 2021: Tuesday, 30 days", 2021, 5, 5, "2021-05-31"],
  ["Sep 2021: Wednesday, 30 days", 2021, 8, 5, "2021-08-30"],
  ["Jul 2021: Thursday, 31 days", 2021, 6, 5, "2021-06-28"],
  ["Jan 2021: Friday, 31 days", 2021, 0, 5, "2020-12-28"],
  ["May 2021: Saturday, 31 days", 2021, 4, 6, "2021-04-26"],
  ["Aug 2021: Sunday, 31 days", 2021, 7, 6, "2021-07-26"],
  ["Feb 2024: Thursday, leap year", 2024, 1, 5, "2024-01-29"],
  ["Feb 2026: Sunday, 28 days", 2026, 1, 5, "2026-01-26"],
])("%s gives %i rows from %s", (_what, year, month, rows, first) => {
  const grid = monthGrid(year, month);
  expect(grid).toHaveLength(rows);
  expect(grid.every((r) => r.length === 7)).toBe(true);
  expect(localDateKey(grid[0]![0]!)).toBe(first);
  expect(grid[0]![0]!.getDay()).toBe(1);
  const days = grid.flat().filter((d) => d.getMonth() === month).length;
  expect(days).toBe(new Date(year, month + 1, 0).getDate());
});

it("a 31-day month starting on Sunday holds six days of the month before in its first row", () => {
  const first = monthGrid(2021, 7)[0]!;
  expect(first.filter((d) => d.getMonth() === 6)).toHaveLength(6);
  expect(monthGrid(2024, 1).flat().filter((d) => d.getMonth() === 1)).toHaveLength(29);
});

it("steps across year ends", () => {
  expect(stepMonth({ year: 2026, month: 0 }, -1)).toEqual({ year: 2025, month: 11 });
  expect(stepMonth({ year: 2025, month: 11 }, 1)).toEqual({ year: 2026, month: 0 });
});

it("lists all-day events first in stored order, then timed ones by time", () => {
  const ev = (id: string, allDay: boolean, time?: string): CalendarEvent => ({ id, title: id, date: "2026-03-02", allDay, time, color: "#f97316" });
  const list = [ev("late", false, "18:00"), ev("d1", true), ev("early", false, "06:30"), ev("d2", true), { ...ev("other", true), date: "2026-03-03" }];
  expect(eventsOfDay(list, "2026-03-02").map((e) => e.id)).toEqual(["d1", "d2", "early", "late"]);
  expect(chipTooltip({ ...ev("x", false, "06:30"), notes: "bring coffee" })).toBe("06:30 · x\nbring coffee");
  expect(chipTooltip(ev("x", true))).toBe("x");
});

it("saves events: all day drops the time, blank notes are left out, edits replace in place", () => {
  const draft = { ...newEventDraft("2026-03-02"), title: "  Standup ", allDay: false, time: "09:30", notes: "  " };
  const [made] = saveEvent([], draft, () => "e1");
  expect(made).toEqual({ id: "e1", title: "Standup", date: "2026-03-02", allDay: false, time: "09:30", color: "#f97316" });
  const edited = saveEvent([made!], { ...draft, id: "e1", allDay: true, notes: "room 4" }, () => "never");
  expect(edited).toEqual([{ id: "e1", title: "Standup", date: "2026-03-02", allDay: true, color: "#f97316", notes: "room 4" }]);
  expect(saveEvent([], { ...draft, title: " " }, () => "x")).toEqual([]);
  expect(saveEvent([], { ...draft, date: "" }, () => "x")).toEqual([]);
  expect(moveEvent(edited, "e1", "2026-03-05")[0]!.date).toBe("2026-03-05");
});
