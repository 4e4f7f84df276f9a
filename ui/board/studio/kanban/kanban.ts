// The kanban board's data and the moves on it.

import { addDays, localDateKey, parseDateKey } from "../dates";

export interface KanbanColumn {
  id: string;
  title: string;
}

export type Priority = "low" | "med" | "high";

export interface KanbanItem {
  id: string;
  col: string;
  text: string;
  notes?: string;
  due?: string;
  priority?: Priority;
  done?: boolean;
  assignee?: string;
}

export interface KanbanData extends Record<string, unknown> {
  title?: string;
  columns?: KanbanColumn[];
  cards?: KanbanItem[];
}

export const defaultColumns: readonly KanbanColumn[] = [
  { id: "backlog", title: "BACKLOG" },
  { id: "todo", title: "TO DO" },
  { id: "doing", title: "IN PROGRESS" },
  { id: "done", title: "DONE" },
];

export const NEW_COLUMN_TITLE = "NEW COLUMN";

export const kanbanPriorities: Readonly<Record<Priority, { label: string; color: string }>> = {
  low: { label: "Low", color: "#60a5fa" },
  med: { label: "Med", color: "#facc15" },
  high: { label: "High", color: "#f87171" },
};

export function columnsOf(data: KanbanData): KanbanColumn[] {
  return Array.isArray(data.columns) ? data.columns : [...defaultColumns];
}

export function itemsOf(data: KanbanData): KanbanItem[] {
  return Array.isArray(data.cards) ? data.cards : [];
}

/** The column items go to when they are sent to an agent. */
export function inProgressColumn(columns: KanbanColumn[]): KanbanColumn | undefined {
  return columns.find((c) => /doing|progress|wip/i.test(c.title)) ?? columns[1] ?? columns[0];
}

/** The column ticked items go to, if the board has one. */
export function doneColumn(columns: KanbanColumn[]): KanbanColumn | undefined {
  return columns.find((c) => /done|complete/i.test(c.title));
}

/** Takes the item out and puts it in `col`: before `beforeId` when that is still there, else at the end. */
export function moveItem(items: KanbanItem[], itemId: string, col: string, beforeId?: string): KanbanItem[] {
  const item = items.find((i) => i.id === itemId);
  if (!item) return items;
  if (beforeId === itemId) return items;
  const rest = items.filter((i) => i.id !== itemId);
  const moved = { ...item, col };
  const at = beforeId ? rest.findIndex((i) => i.id === beforeId) : -1;
  if (at < 0) return [...rest, moved];
  return [...rest.slice(0, at), moved, ...rest.slice(at)];
}

export function toggleDone(items: KanbanItem[], itemId: string, columns: KanbanColumn[]): KanbanItem[] {
  const done = doneColumn(columns);
  return items.map((i) => {
    if (i.id !== itemId) return i;
    const next = !i.done;
    return { ...i, done: next, ...(next && done ? { col: done.id } : {}) };
  });
}

export interface ItemDraft {
  id?: string;
  col: string;
  text: string;
  notes: string;
  due: string;
  priority: Priority | "";
}

/** Applies an editor draft: appends a new item or merges into the edited one. Blank fields are removed. */
export function saveDraft(items: KanbanItem[], draft: ItemDraft, newId: () => string): KanbanItem[] {
  const text = draft.text.trim();
  if (!text) return items;
  const fields = (base: KanbanItem): KanbanItem => {
    const out: KanbanItem = { ...base, text };
    delete out.notes;
    delete out.due;
    delete out.priority;
    const notes = draft.notes.trim();
    if (notes) out.notes = notes;
    if (draft.due) out.due = draft.due;
    if (draft.priority) out.priority = draft.priority;
    return out;
  };
  if (draft.id && items.some((i) => i.id === draft.id)) return items.map((i) => (i.id === draft.id ? fields(i) : i));
  return [...items, fields({ id: newId(), col: draft.col, text })];
}

/** The text an agent is sent for an item. */
export function itemMessage(item: KanbanItem): string {
  return item.notes ? `${item.text}\n\n${item.notes}` : item.text;
}

/** After sending: the item moves to the in-progress column and records who has it. */
export function markAssigned(items: KanbanItem[], itemId: string, columns: KanbanColumn[], assignee: string): KanbanItem[] {
  const col = inProgressColumn(columns);
  return items.map((i) => (i.id === itemId ? { ...i, col: col ? col.id : i.col, assignee } : i));
}

export function removeColumn(
  columns: KanbanColumn[],
  items: KanbanItem[],
  colId: string,
): { columns: KanbanColumn[]; cards: KanbanItem[] } {
  return { columns: columns.filter((c) => c.id !== colId), cards: items.filter((i) => i.col !== colId) };
}

export function deleteColumnQuestion(title: string, count: number): string {
  return `Delete "${title}" and its ${count} cards?`;
}

export function renameColumn(columns: KanbanColumn[], colId: string, text: string): KanbanColumn[] {
  const title = text.trim();
  return columns.map((c) => (c.id === colId && title ? { ...c, title } : c));
}

export function dueLabel(due: string, today: Date, locale?: string): string {
  const key = localDateKey(today);
  if (due === key) return "Today";
  if (due === localDateKey(addDays(today, 1))) return "Tomorrow";
  if (due === localDateKey(addDays(today, -1))) return "Yesterday";
  const d = parseDateKey(due);
  if (!d) return due;
  const opts: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
  if (d.getFullYear() !== today.getFullYear()) opts.year = "numeric";
  return d.toLocaleDateString(locale, opts);
}

export function isOverdue(item: KanbanItem, today: Date): boolean {
  return !!item.due && !item.done && item.due < localDateKey(today);
}
