import { expect, it } from "vitest";
import { ManualClock, flushMicrotasks } from "../app/testing/manualClock";
import { startPoll } from "./poll";

function slowRuns() {
  const pending: Array<() => void> = [];
  let started = 0;
  const run = () =>
    new Promise<void>((resolve) => {
      started += 1;
      pending.push(resolve);
    });
  return { run, pending, started: () => started, finish: () => pending.shift()?.() };
}

it("never starts a poll while the previous one still runs; ticks meanwhile are dropped", async () => {
  const clock = new ManualClock();
  const r = slowRuns();
  const poll = startPoll(clock, 5000, r.run);
  expect(r.started()).toBe(1);
  // A slow repository: the first status call takes 17 s.
  await clock.advance(17_000);
  expect(r.started()).toBe(1);
  r.finish();
  await flushMicrotasks();
  expect(r.started()).toBe(1);
  await clock.advance(3000); // the tick at 20 s
  expect(r.started()).toBe(2);
  r.finish();
  await clock.advance(5000);
  expect(r.started()).toBe(3);
  poll.stop();
  r.finish();
  await clock.advance(60_000);
  expect(r.started()).toBe(3);
  expect(clock.pending()).toBe(0);
});

it("folds requests made during a run into one run after it", async () => {
  const clock = new ManualClock();
  const r = slowRuns();
  const poll = startPoll(clock, 5000, r.run);
  const a = poll.request();
  const b = poll.request();
  expect(a).toBe(b);
  expect(r.started()).toBe(1);
  r.finish();
  await flushMicrotasks();
  expect(r.started()).toBe(2);
  let done = false;
  void a.then(() => (done = true));
  await flushMicrotasks();
  expect(done).toBe(false);
  r.finish();
  await flushMicrotasks();
  expect(done).toBe(true);
  poll.stop();
});

it("keeps polling after a failed run", async () => {
  const clock = new ManualClock();
  let n = 0;
  const poll = startPoll(clock, 5000, async () => {
    n += 1;
    throw new Error("git failed");
  });
  await clock.advance(10_000);
  expect(n).toBe(3);
  poll.stop();
});
