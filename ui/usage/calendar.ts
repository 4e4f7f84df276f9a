// Calendar days in the local time zone. Days are stepped on the calendar
// (year, month, day), never by adding 24 hours, so a daylight-saving change
// neither repeats nor skips a day.

/** Local midnight of the day of `ms`. */
export function localMidnight(ms: number): Date {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

/** Local midnight `n` calendar days after the day of `day`. */
export function addDays(day: Date, n: number): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + n);
}

/** "%Y-%m-%d" of the local date. */
export function dayKey(day: Date): string {
  const m = String(day.getMonth() + 1).padStart(2, "0");
  const d = String(day.getDate()).padStart(2, "0");
  return `${day.getFullYear()}-${m}-${d}`;
}

/** Local midnight of a "%Y-%m-%d" text, or null when it is not one. */
export function parseDay(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

/** Monday = 0 … Sunday = 6. */
export function weekdayFromMonday(day: Date): number {
  return (day.getDay() + 6) % 7;
}
