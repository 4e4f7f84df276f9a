import { expect, it } from "vitest";
import { fakeDataTransfer } from "../../app/testing/cards";
import { carriesItem, droppedItem, ITEM_DRAG_TYPE, startItemDrag } from "./itemDrag";

const holds = (id: string) => id === "a1";

it.each([
  ["an item of this card", JSON.stringify({ card: "k1", item: "a1" }), "a1"],
  ["an item of another card", JSON.stringify({ card: "k2", item: "a1" }), null],
  ["an id this card does not hold", JSON.stringify({ card: "k1", item: "zz" }), null],
  ["a bare id without its card", "a1", null],
  ["a payload of the wrong shape", JSON.stringify({ card: "k1", item: 7 }), null],
  ["nothing", "", null],
])("a drop carrying %s gives %s", (_what, payload, want) => {
  expect(droppedItem(fakeDataTransfer({ [ITEM_DRAG_TYPE]: payload }), "k1", holds)).toBe(want);
});

it("writes the card and the item under the one item type", () => {
  const dt = fakeDataTransfer();
  startItemDrag(dt, "k1", "a1");
  expect(carriesItem(dt)).toBe(true);
  expect(droppedItem(dt, "k1", holds)).toBe("a1");
  expect(carriesItem(fakeDataTransfer({ "text/plain": "a1" }))).toBe(false);
});
