// The drag data of items inside the planning cards (kanban items, calendar
// events, checklist rows). One type for all of them; the payload names the
// card the drag started in, so an item only ever lands in its own card.

export const ITEM_DRAG_TYPE = "application/x-corvessa-item";

type DragData = Pick<DataTransfer, "setData" | "getData" | "types"> & { effectAllowed?: string };

export function startItemDrag(dt: DragData | null, card: string, item: string): void {
  if (!dt) return;
  dt.setData(ITEM_DRAG_TYPE, JSON.stringify({ card, item }));
  dt.effectAllowed = "move";
}

/** Whether a drag carries a planning item (the payload itself is only readable on drop). */
export function carriesItem(dt: Pick<DataTransfer, "types"> | null): boolean {
  return !!dt && Array.from(dt.types ?? []).includes(ITEM_DRAG_TYPE);
}

/**
 * The id of the dropped item when the drag started in `card` and the card
 * still holds that item; null for anything else (another card, a stale or
 * made-up id, foreign data).
 */
export function droppedItem(dt: Pick<DataTransfer, "getData"> | null, card: string, holds: (id: string) => boolean): string | null {
  if (!dt) return null;
  let payload: unknown;
  try {
    payload = JSON.parse(dt.getData(ITEM_DRAG_TYPE));
  } catch {
    return null;
  }
  if (!payload || typeof payload !== "object") return null;
  const { card: from, item } = payload as { card?: unknown; item?: unknown };
  if (from !== card || typeof item !== "string" || !holds(item)) return null;
  return item;
}
