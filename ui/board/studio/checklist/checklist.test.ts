import { expect, it } from "vitest";
import { moveBefore, openObjectivesText, progress, type ChecklistItem } from "./checklist";

const rows: ChecklistItem[] = ["a", "b", "c"].map((id) => ({ id, text: id.toUpperCase(), done: false }));
const ids = (list: ChecklistItem[]) => list.map((i) => i.id).join("");

it.each([
  ["the first onto the third", "a", "c", "bac"],
  ["the first onto the second (no change)", "a", "b", "abc"],
  ["a row onto itself (no change)", "b", "b", "abc"],
  ["the last onto the first", "c", "a", "cab"],
  ["onto a row that is gone (to the end)", "a", "zz", "bca"],
  ["a row that is not there (no change)", "zz", "a", "abc"],
])("moves %s", (_what, drag, target, want) => {
  expect(ids(moveBefore(rows, drag, target))).toBe(want);
});

it("sends the open objectives as a task list under the title", () => {
  const list = [{ ...rows[0]!, done: true }, rows[1]!, rows[2]!];
  expect(openObjectivesText("Release", list)).toBe("Release\n- [ ] B\n- [ ] C");
  expect(openObjectivesText("", list)).toBe("Objectives:\n- [ ] B\n- [ ] C");
  expect(openObjectivesText("Release", list.map((i) => ({ ...i, done: true })))).toBeNull();
  expect(progress(list)).toEqual({ done: 1, total: 3 });
});
