import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { cardNode, fakeDataTransfer, renderCards } from "../../../app/testing/cards";
import { consoleFixture } from "../../../app/testing/harness";
import { flushMicrotasks } from "../../../app/testing/manualClock";
import { ITEM_DRAG_TYPE } from "../itemDrag";
import { KanbanCard } from "./KanbanCard";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const twoColumns = {
  columns: [
    { id: "todo", title: "To do" },
    { id: "done", title: "Done" },
  ],
  cards: [
    { id: "a1", col: "todo", text: "Parser" },
    { id: "b2", col: "todo", text: "Release" },
  ],
};

function renderTwo() {
  return renderCards(
    [cardNode("kan1", "kanban", structuredClone(twoColumns)), cardNode("kan2", "kanban", { cards: [{ id: "z9", col: "todo", text: "Other" }] })],
    { kanban: KanbanCard },
  );
}

const colIds = (data: Record<string, unknown>) => (data.cards as { id: string; col: string }[]).map((c) => `${c.id}:${c.col}`).join(" ");
const within = (c: HTMLElement, node: string, sel: string) => c.querySelector(`.react-flow__node[data-id="${node}"] ${sel}`)!;

it("shows the four default columns with no cards for empty data", () => {
  const { container } = renderCards([cardNode("k", "kanban", {})], { kanban: KanbanCard });
  expect([...container.querySelectorAll(".kb-col-title")].map((t) => t.textContent)).toEqual(["BACKLOG", "TO DO", "IN PROGRESS", "DONE"]);
  expect(container.querySelectorAll(".kb-empty")).toHaveLength(4);
});

it("drags an item into another column, with a placeholder while over it", () => {
  const { container, dataOf } = renderTwo();
  const dt = fakeDataTransfer();
  fireEvent.dragStart(within(container, "kan1", '[data-item="a1"]'), { dataTransfer: dt });
  const target = within(container, "kan1", '[data-col="done"]');
  fireEvent.dragOver(target, { dataTransfer: dt });
  expect(target.classList.contains("over")).toBe(true);
  expect(target.querySelector(".kb-placeholder")!.textContent).toBe("Drop here");
  fireEvent.drop(target, { dataTransfer: dt });
  expect(colIds(dataOf("kan1"))).toBe("b2:todo a1:done");
  expect(container.querySelector(".kb-placeholder")).toBeNull();
});

it.each([
  ["an item of another kanban card", { card: "kan2", item: "z9" }],
  ["an id this card does not hold", { card: "kan1", item: "zz" }],
  ["a checklist row's payload", { card: "chk1", item: "a1" }],
])("a drop of %s changes nothing and breaks nothing", (_what, payload) => {
  const { container, dataOf } = renderTwo();
  // A drag of this card is under way (so the columns accept drops) …
  fireEvent.dragStart(within(container, "kan1", '[data-item="b2"]'), { dataTransfer: fakeDataTransfer() });
  // … but what lands carries something else.
  const foreign = fakeDataTransfer({ [ITEM_DRAG_TYPE]: JSON.stringify(payload) });
  fireEvent.drop(within(container, "kan1", '[data-col="done"]'), { dataTransfer: foreign });
  fireEvent.drop(within(container, "kan1", '[data-item="a1"]'), { dataTransfer: foreign });
  expect(colIds(dataOf("kan1"))).toBe("a1:todo b2:todo");
  expect(colIds(dataOf("kan2"))).toBe("z9:todo");
  expect(container.querySelectorAll(".kb-item")).toHaveLength(3);
});

it("deletes a column with items only after OK, and an empty one at once", async () => {
  const answers = [false, true];
  const ask = vi.spyOn(window, "confirm").mockImplementation(() => Promise.resolve(answers.shift()) as unknown as boolean);
  const { container, dataOf } = renderTwo();
  const deleteTodo = async () => {
    fireEvent.click(within(container, "kan1", '[data-col="todo"] [title="Column options"]'));
    await act(async () => {
      fireEvent.click([...container.querySelectorAll(".st-menu-item")].find((b) => b.textContent === "Delete column")!);
      await flushMicrotasks();
    });
  };
  await deleteTodo();
  expect(ask).toHaveBeenCalledWith('Delete "To do" and its 2 cards?');
  expect(colIds(dataOf("kan1"))).toBe("a1:todo b2:todo");
  await deleteTodo();
  expect(dataOf("kan1")).toMatchObject({ columns: [{ id: "done" }], cards: [] });
  expect(container.querySelector('.react-flow__node[data-id="kan1"] [title="Column options"]')).not.toBeNull();
  fireEvent.click(within(container, "kan1", '[title="Column options"]'));
  expect([...container.querySelectorAll(".st-menu-item")].map((b) => b.textContent)).toEqual(["Rename"]);
});

it("sends an item to an agent, then moves it to the in-progress column and names the agent", async () => {
  const { container, services, dataOf } = renderCards(
    [cardNode("k", "kanban", { cards: [{ id: "a1", col: "todo", text: "Fix it", notes: "in parser.ts" }] })],
    { kanban: KanbanCard },
    { consoles: { c1: consoleFixture("c1", { name: "ada" }) } },
  );
  const send = vi.fn(() => Promise.resolve());
  services.board.setState({ sendToConsole: send });
  await act(async () => {
    fireEvent.change(container.querySelector('[title="Assign to agent (sends the card)"]')!, { target: { value: "c1" } });
    await flushMicrotasks();
  });
  expect(send).toHaveBeenCalledWith("c1", "Fix it\n\nin parser.ts", true);
  expect(dataOf("k").cards).toEqual([{ id: "a1", col: "doing", text: "Fix it", notes: "in parser.ts", assignee: "ada" }]);
  expect(container.querySelector(".st-flash")!.textContent).toBe("Sent to ada");
  expect(container.querySelector(".kb-chips")!.textContent).toContain("@ada");
});

it("adds a card through the editor", () => {
  const { container, dataOf } = renderCards([cardNode("k", "kanban", {})], { kanban: KanbanCard });
  fireEvent.click(container.querySelector('[data-col="todo"] [title="New card"]')!);
  const save = [...container.querySelectorAll(".st-modal button")].find((b) => b.textContent === "Add card") as HTMLButtonElement;
  expect(save.disabled).toBe(true);
  fireEvent.change(container.querySelector(".st-modal input")!, { target: { value: "Write docs" } });
  fireEvent.click([...container.querySelectorAll(".st-modal .st-tab")].find((b) => b.textContent === "High")!);
  fireEvent.click(save);
  expect(dataOf("k").cards).toEqual([{ id: expect.any(String), col: "todo", text: "Write docs", priority: "high" }]);
  expect(container.querySelector(".st-modal")).toBeNull();
});

it("renames a column on leaving the field; Escape keeps the old title", () => {
  const { container, dataOf } = renderCards([cardNode("k", "kanban", {})], { kanban: KanbanCard });
  const rename = (key: string, text: string) => {
    fireEvent.doubleClick(container.querySelector('[data-col="todo"] .kb-col-title')!);
    const field = container.querySelector(".kb-col-rename") as HTMLInputElement;
    field.focus();
    fireEvent.change(field, { target: { value: text } });
    fireEvent.keyDown(field, { key });
    if (key === "Enter") fireEvent.blur(field);
  };
  rename("Escape", "Never");
  expect(dataOf("k").columns).toBeUndefined();
  expect(container.querySelector(".kb-col-rename")).toBeNull();
  rename("Enter", "  Next up ");
  expect((dataOf("k").columns as { title: string }[])[1]!.title).toBe("Next up");
  expect(container.querySelector('[data-col="todo"] .kb-col-title')!.textContent).toBe("NEXT UP");
});
