import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { cardNode, fakeDataTransfer, renderCards } from "../../../app/testing/cards";
import { consoleFixture } from "../../../app/testing/harness";
import { flushMicrotasks } from "../../../app/testing/manualClock";
import { ITEM_DRAG_TYPE } from "../itemDrag";
import { ChecklistCard } from "./ChecklistCard";

afterEach(cleanup);

const items = [
  { id: "a", text: "Tag", done: false },
  { id: "b", text: "Notes", done: false },
  { id: "c", text: "Announce", done: true },
];

function renderList(data: Record<string, unknown>) {
  return renderCards([cardNode("chk1", "checklist", data)], { checklist: ChecklistCard }, { consoles: { c1: consoleFixture("c1", { name: "ada" }) } });
}

it("ticks, adds and reorders rows; the ring turns to the success colour when all are done", () => {
  const { container, dataOf } = renderList({ title: "Release", items });
  const arc = () => container.querySelector(".cl-ring-arc")!.getAttribute("stroke");
  expect(container.querySelector(".cl-ring")!.getAttribute("title")).toBe("1/3 done");
  fireEvent.click(container.querySelector('[data-item="a"] .cl-tick')!);
  expect(arc()).toBe("var(--accent)");
  fireEvent.click(container.querySelector('[data-item="b"] .cl-tick')!);
  expect(arc()).toBe("var(--ok)");
  const add = container.querySelector(".cl-add")!;
  fireEvent.change(add, { target: { value: "  Celebrate " } });
  fireEvent.keyDown(add, { key: "Enter" });
  expect((dataOf("chk1").items as { text: string }[]).map((i) => i.text)).toEqual(["Tag", "Notes", "Announce", "Celebrate"]);

  const dt = fakeDataTransfer();
  fireEvent.dragStart(container.querySelector('[data-item="a"] .cl-grip')!, { dataTransfer: dt });
  fireEvent.dragOver(container.querySelector('[data-item="c"]')!, { dataTransfer: dt });
  expect(container.querySelector('[data-item="c"]')!.classList.contains("over")).toBe(true);
  fireEvent.drop(container.querySelector('[data-item="c"]')!, { dataTransfer: dt });
  expect((dataOf("chk1").items as { id: string }[]).map((i) => i.id).slice(0, 3)).toEqual(["b", "a", "c"]);
});

it("a row dropped from another card, or an id it does not hold, changes nothing", () => {
  const { container, dataOf } = renderList({ items });
  fireEvent.dragStart(container.querySelector('[data-item="a"] .cl-grip')!, { dataTransfer: fakeDataTransfer() });
  for (const payload of [{ card: "chk2", item: "c" }, { card: "chk1", item: "zz" }, { card: "kan1", item: "a" }]) {
    fireEvent.drop(container.querySelector('[data-item="b"]')!, { dataTransfer: fakeDataTransfer({ [ITEM_DRAG_TYPE]: JSON.stringify(payload) }) });
  }
  expect(dataOf("chk1").items).toEqual(items);
  expect(container.querySelectorAll(".cl-row")).toHaveLength(3);
});

it("sends the open objectives to an agent, or says there is nothing left", async () => {
  const { container, services } = renderList({ title: "Release", items });
  const send = vi.fn(() => Promise.resolve());
  services.board.setState({ sendToConsole: send });
  const pick = async () =>
    act(async () => {
      fireEvent.change(container.querySelector('[title="Send open objectives to an agent"]')!, { target: { value: "c1" } });
      await flushMicrotasks();
    });
  await pick();
  expect(send).toHaveBeenCalledWith("c1", "Release\n- [ ] Tag\n- [ ] Notes", true);
  expect(container.querySelector(".st-flash")!.textContent).toBe("Sent to ada");
  fireEvent.click(container.querySelector('[data-item="a"] .cl-tick')!);
  fireEvent.click(container.querySelector('[data-item="b"] .cl-tick')!);
  await pick();
  expect(send).toHaveBeenCalledTimes(1);
  expect(container.querySelector(".st-flash")!.textContent).toBe("Nothing left to do");
});

it("shows placeholder rows without items", () => {
  const { container } = renderList({});
  expect(container.querySelectorAll(".cl-ghost")).toHaveLength(3);
  expect(container.querySelector(".cl-empty-text")!.textContent).toBe("No objectives · Add one to begin");
  expect(container.querySelector(".st-title")!.textContent).toBe("Checklist");
});
