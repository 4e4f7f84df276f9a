// The checklist card's items.

export interface ChecklistItem {
  id: string;
  text: string;
  done: boolean;
}

export interface ChecklistData extends Record<string, unknown> {
  title?: string;
  items?: ChecklistItem[];
}

export function checklistItems(data: ChecklistData): ChecklistItem[] {
  return Array.isArray(data.items) ? data.items : [];
}

/** Takes the dragged row out and puts it before the target (at the end when the target is gone). */
export function moveBefore(items: ChecklistItem[], dragId: string, targetId: string): ChecklistItem[] {
  if (dragId === targetId) return items;
  const item = items.find((i) => i.id === dragId);
  if (!item) return items;
  const rest = items.filter((i) => i.id !== dragId);
  const at = rest.findIndex((i) => i.id === targetId);
  if (at < 0) return [...rest, item];
  return [...rest.slice(0, at), item, ...rest.slice(at)];
}

export function progress(items: ChecklistItem[]): { done: number; total: number } {
  return { done: items.filter((i) => i.done).length, total: items.length };
}

/** The Markdown task list of the open items, or null when none is open. */
export function openObjectivesText(title: string, items: ChecklistItem[]): string | null {
  const open = items.filter((i) => !i.done);
  if (open.length === 0) return null;
  return [title.trim() ? title : "Objectives:", ...open.map((i) => `- [ ] ${i.text}`)].join("\n");
}
