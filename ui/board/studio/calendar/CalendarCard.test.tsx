import { cleanup, fireEvent } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { cardNode, fakeDataTransfer, renderCards } from "../../../app/testing/cards";
import { ITEM_DRAG_TYPE } from "../itemDrag";
import { CalendarCard } from "./CalendarCard";

afterEach(cleanup);

// The test clock starts at 2023-11-14.
const event = { id: "e1", title: "Review", date: "2023-11-14", allDay: true, color: "#60a5fa" };

it("adds an event by double-clicking a day and moves it by dragging its chip", () => {
  const { container, dataOf } = renderCards([cardNode("cal1", "calendar", {})], { calendar: CalendarCard });
  expect(container.querySelector(".cal-month")!.textContent).toMatch(/2023/);
  fireEvent.doubleClick(container.querySelector('[data-date="2023-11-20"]')!);
  expect(container.querySelector(".st-modal-title")!.textContent).toBe("New event");
  fireEvent.change(container.querySelector(".st-modal input")!, { target: { value: "Demo" } });
  fireEvent.click([...container.querySelectorAll(".st-modal button")].find((b) => b.textContent === "Add event")!);
  expect(dataOf("cal1").events).toEqual([{ id: expect.any(String), title: "Demo", date: "2023-11-20", allDay: true, color: "#f97316" }]);

  const dt = fakeDataTransfer();
  fireEvent.dragStart(container.querySelector(".cal-chip")!, { dataTransfer: dt });
  fireEvent.dragOver(container.querySelector('[data-date="2023-11-22"]')!, { dataTransfer: dt });
  fireEvent.drop(container.querySelector('[data-date="2023-11-22"]')!, { dataTransfer: dt });
  expect((dataOf("cal1").events as { date: string }[])[0]!.date).toBe("2023-11-22");
});

it("ignores a dropped event of another calendar", () => {
  const { container, dataOf } = renderCards(
    [cardNode("cal1", "calendar", { events: [event] }), cardNode("cal2", "calendar", { events: [{ ...event, id: "e2" }] })],
    { calendar: CalendarCard },
  );
  const mine = container.querySelector('.react-flow__node[data-id="cal1"]')!;
  fireEvent.dragStart(mine.querySelector(".cal-chip")!, { dataTransfer: fakeDataTransfer() });
  for (const payload of [{ card: "cal2", item: "e2" }, { card: "cal2", item: "e1" }, { card: "cal1", item: "gone" }]) {
    fireEvent.drop(mine.querySelector('[data-date="2023-11-01"]')!, { dataTransfer: fakeDataTransfer({ [ITEM_DRAG_TYPE]: JSON.stringify(payload) }) });
  }
  expect(dataOf("cal1").events).toEqual([event]);
  expect(dataOf("cal2").events).toEqual([{ ...event, id: "e2" }]);
});

it("steps back across the year end", () => {
  const { container } = renderCards([cardNode("cal1", "calendar", {})], { calendar: CalendarCard });
  for (let i = 0; i < 11; i++) fireEvent.click(container.querySelector('[title="Previous month"]')!);
  expect(container.querySelector(".cal-month")!.textContent).toMatch(/2022/);
  fireEvent.click(container.querySelector(".cal-head .st-btn")!);
  expect(container.querySelector(".cal-month")!.textContent).toMatch(/2023/);
});
