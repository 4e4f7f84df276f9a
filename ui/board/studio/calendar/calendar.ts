// The calendar card's month grid and events.

export const eventColors = ["#f97316", "#f87171", "#facc15", "#4ade80", "#60a5fa", "#c084fc"] as const;
export const weekdayNames = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"] as const;

export interface CalendarEvent {
  id: string;
  title: string;
  date: string;
  allDay: boolean;
  time?: string;
  color: string;
  notes?: string;
}

export interface CalendarData extends Record<string, unknown> {
  events?: CalendarEvent[];
  title?: string;
}

export interface Month {
  year: number;
  /** 0 = January. */
  month: number;
}

export function eventsOf(data: CalendarData): CalendarEvent[] {
  return Array.isArray(data.events) ? data.events : [];
}

/** The weeks of a month, Monday first: rows of seven dates, 4 to 6 rows. */
export function monthGrid(year: number, month: number): Date[][] {
  const first = new Date(year, month, 1);
  const offset = (first.getDay() + 6) % 7;
  const days = new Date(year, month + 1, 0).getDate();
  const rows = Math.ceil((offset + days) / 7);
  const out: Date[][] = [];
  for (let r = 0; r < rows; r++) {
    const row: Date[] = [];
    for (let c = 0; c < 7; c++) row.push(new Date(year, month, 1 - offset + r * 7 + c));
    out.push(row);
  }
  return out;
}

export function stepMonth(m: Month, delta: number): Month {
  const d = new Date(m.year, m.month + delta, 1);
  return { year: d.getFullYear(), month: d.getMonth() };
}

/** A day's events: all-day ones first in stored order, then timed ones by time. */
export function eventsOfDay(events: CalendarEvent[], date: string): CalendarEvent[] {
  const day = events.filter((e) => e.date === date);
  const allDay = day.filter((e) => e.allDay);
  const timed = day.filter((e) => !e.allDay).sort((a, b) => ((a.time ?? "") < (b.time ?? "") ? -1 : (a.time ?? "") > (b.time ?? "") ? 1 : 0));
  return [...allDay, ...timed];
}

export function monthTitle(m: Month, locale?: string): string {
  const text = new Date(m.year, m.month, 1).toLocaleDateString(locale, { month: "long", year: "numeric" });
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function chipTooltip(e: CalendarEvent): string {
  const head = `${!e.allDay && e.time ? `${e.time} · ` : ""}${e.title}`;
  return e.notes ? `${head}\n${e.notes}` : head;
}

export interface EventDraft {
  id?: string;
  title: string;
  date: string;
  allDay: boolean;
  time: string;
  color: string;
  notes: string;
}

export function newEventDraft(date: string): EventDraft {
  return { title: "", date, allDay: true, time: "09:00", color: eventColors[0], notes: "" };
}

export function draftOfEvent(e: CalendarEvent): EventDraft {
  return { id: e.id, title: e.title, date: e.date, allDay: e.allDay, time: e.time ?? "09:00", color: e.color, notes: e.notes ?? "" };
}

export function draftValid(d: EventDraft): boolean {
  return d.title.trim() !== "" && d.date !== "";
}

/** Replaces the edited event with the draft, or appends it as a new one. */
export function saveEvent(events: CalendarEvent[], d: EventDraft, newId: () => string): CalendarEvent[] {
  if (!draftValid(d)) return events;
  const event: CalendarEvent = { id: d.id ?? newId(), title: d.title.trim(), date: d.date, allDay: d.allDay, color: d.color };
  if (!d.allDay) event.time = d.time;
  const notes = d.notes.trim();
  if (notes) event.notes = notes;
  if (d.id && events.some((e) => e.id === d.id)) return events.map((e) => (e.id === d.id ? event : e));
  return [...events, event];
}

/** Moves an event to another day (dragging its chip). */
export function moveEvent(events: CalendarEvent[], eventId: string, date: string): CalendarEvent[] {
  return events.map((e) => (e.id === eventId && e.date !== date ? { ...e, date } : e));
}
