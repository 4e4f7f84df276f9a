import { describe, expect, it } from "vitest";
import { BEFORE_CLOSE_EVENT, onBeforeClose } from "./closing";

// What the window layer does: fire the event and wait for everything handed over.
async function close(target: EventTarget): Promise<void> {
  const pending: Promise<unknown>[] = [];
  target.dispatchEvent(new CustomEvent(BEFORE_CLOSE_EVENT, { detail: { waitUntil: (p: Promise<unknown>) => pending.push(p) } }));
  await Promise.allSettled(pending);
}

describe("onBeforeClose", () => {
  it("the closing window waits for each task, a failing one included, until unsubscribed", async () => {
    const target = new EventTarget();
    const done: string[] = [];
    const offSlow = onBeforeClose(() => new Promise<void>((r) => setTimeout(() => (done.push("slow"), r()), 5)), target);
    onBeforeClose(() => {
      throw new Error("disk full");
    }, target);
    onBeforeClose(() => Promise.reject(new Error("no answer")), target);
    await close(target);
    expect(done).toEqual(["slow"]);
    offSlow();
    await close(target);
    expect(done).toEqual(["slow"]);
  });
});
