import { expect, it } from "vitest";
import {
  columnsOf,
  defaultColumns,
  deleteColumnQuestion,
  doneColumn,
  dueLabel,
  inProgressColumn,
  isOverdue,
  itemMessage,
  markAssigned,
  moveItem,
  removeColumn,
  renameColumn,
  saveDraft,
  toggleDone,
  type KanbanItem,
} from "./kanban";

const items: KanbanItem[] = [
  { id: "a", col: "todo", text: "A" },
  { id: "b", col: "todo", text: "B" },
  { id: "c", col: "doing", text: "C" },
];
const order = (list: KanbanItem[]) => list.map((i) => `${i.id}:${i.col}`).join(" ");

it.each([
  ["to another column's end", "a", "done", undefined, "b:todo c:doing a:done"],
  ["before an item of another column", "a", "doing", "c", "b:todo a:doing c:doing"],
  ["before the item just below itself (no change)", "a", "todo", "b", "a:todo b:todo c:doing"],
  ["onto itself (no change)", "a", "todo", "a", "a:todo b:todo c:doing"],
  ["to its own column's end", "a", "todo", undefined, "b:todo c:doing a:todo"],
  ["before an item that is gone (end of list)", "b", "doing", "zz", "a:todo c:doing b:doing"],
  ["of an id the board does not hold (no change)", "zz", "doing", undefined, "a:todo b:todo c:doing"],
])("moves an item %s", (_what, id, col, before, want) => {
  expect(order(moveItem(items, id, col, before))).toBe(want);
});

it("finds the in-progress and done columns by their titles", () => {
  expect(inProgressColumn([...defaultColumns])!.id).toBe("doing");
  expect(inProgressColumn([{ id: "x", title: "Ideas" }, { id: "y", title: "Now" }])!.id).toBe("y");
  expect(inProgressColumn([{ id: "w", title: "WIP stuff" }, { id: "y", title: "Now" }])!.id).toBe("w");
  expect(inProgressColumn([{ id: "x", title: "Only" }])!.id).toBe("x");
  expect(doneColumn([{ id: "x", title: "Completed" }])!.id).toBe("x");
  expect(doneColumn([{ id: "x", title: "Finished" }])).toBeUndefined();
  expect(columnsOf({})).toEqual(defaultColumns);
});

it("ticking moves to DONE (not after DONE is renamed); unticking stays put", () => {
  const ticked = toggleDone(items, "a", [...defaultColumns]);
  expect(ticked[0]).toMatchObject({ done: true, col: "done" });
  expect(toggleDone(ticked, "a", [...defaultColumns])[0]).toMatchObject({ done: false, col: "done" });
  const renamed = renameColumn([...defaultColumns], "done", "Finished");
  expect(toggleDone(items, "a", renamed)[0]).toMatchObject({ done: true, col: "todo" });
});

it("sending moves the item to the in-progress column and names the agent", () => {
  expect(itemMessage({ id: "a", col: "x", text: "Fix", notes: "the bug" })).toBe("Fix\n\nthe bug");
  expect(markAssigned(items, "a", [...defaultColumns], "ada")[0]).toMatchObject({ col: "doing", assignee: "ada" });
  const noDoing = [{ id: "todo", title: "Ideas" }, { id: "next", title: "Next" }];
  expect(markAssigned(items, "a", noDoing, "ada")[0]!.col).toBe("next");
});

it("saves drafts: new items appended, edits merged, blank fields removed", () => {
  const made = saveDraft(items, { col: "todo", text: "  New  ", notes: " ", due: "", priority: "" }, () => "n1");
  expect(made.at(-1)).toEqual({ id: "n1", col: "todo", text: "New" });
  const edited = saveDraft(
    [{ id: "a", col: "done", text: "A", done: true, assignee: "ada", notes: "old", due: "2024-01-01", priority: "high" }],
    { id: "a", col: "todo", text: "A2", notes: "", due: "", priority: "low" },
    () => "never",
  );
  expect(edited).toEqual([{ id: "a", col: "done", text: "A2", done: true, assignee: "ada", priority: "low" }]);
  expect(saveDraft(items, { col: "todo", text: "  ", notes: "", due: "", priority: "" }, () => "x")).toBe(items);
});

it("removes a column with its items, asking with the column's title and count", () => {
  const out = removeColumn([...defaultColumns], items, "todo");
  expect(out.columns.map((c) => c.id)).toEqual(["backlog", "doing", "done"]);
  expect(out.cards.map((i) => i.id)).toEqual(["c"]);
  expect(deleteColumnQuestion("TO DO", 3)).toBe('Delete "TO DO" and its 3 cards?');
  expect(renameColumn([...defaultColumns], "todo", "   ")[1]!.title).toBe("TO DO");
});

it("labels due dates and marks open items overdue", () => {
  const today = new Date(2026, 4, 10);
  expect(dueLabel("2026-05-10", today)).toBe("Today");
  expect(dueLabel("2026-05-11", today)).toBe("Tomorrow");
  expect(dueLabel("2026-05-09", today)).toBe("Yesterday");
  expect(dueLabel("2026-06-02", today, "en-US")).toBe("Jun 2");
  expect(dueLabel("2027-06-02", today, "en-US")).toBe("Jun 2, 2027");
  expect(isOverdue({ id: "a", col: "x", text: "A", due: "2026-05-09" }, today)).toBe(true);
  expect(isOverdue({ id: "a", col: "x", text: "A", due: "2026-05-09", done: true }, today)).toBe(false);
  expect(isOverdue({ id: "a", col: "x", text: "A", due: "2026-05-10" }, today)).toBe(false);
});
