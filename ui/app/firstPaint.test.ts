import { describe, expect, it, vi } from "vitest";
import { create } from "zustand";
import { afterBoardShown, afterFirstPaint, afterNextPaint, SETTLED_FRAMES } from "./firstPaint";

// A window whose frames and timers run when the test says.
function fakeWindow() {
  const frames: (() => void)[] = [];
  const timers: { at: number; fn: () => void }[] = [];
  let now = 0;
  const win = {
    requestAnimationFrame: (fn: FrameRequestCallback) => frames.push(() => fn(now)),
    setTimeout: (fn: () => void, ms = 0) => timers.push({ at: now + ms, fn }),
  } as unknown as Pick<Window, "requestAnimationFrame" | "setTimeout">;
  const advance = (ms: number) => {
    now += ms;
    for (;;) {
      const due = timers.filter((t) => t.at <= now).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      timers.splice(timers.indexOf(due), 1);
      due.fn();
    }
  };
  const frame = () => frames.splice(0).forEach((f) => f());
  return { win, advance, frame, now: () => now };
}

describe("afterNextPaint", () => {
  it.each<[string, (w: ReturnType<typeof fakeWindow>) => void, number]>([
    ["runs in the task after the next frame, not before", (w) => (w.advance(10), w.frame(), w.advance(0)), 1],
    ["waits for the frame", (w) => w.advance(50), 0],
    ["runs anyway when no frame comes (a hidden page)", (w) => w.advance(100), 1],
    ["runs once when both come", (w) => (w.frame(), w.advance(200)), 1],
  ])("%s", (_name, drive, calls) => {
    const w = fakeWindow();
    const fn = vi.fn();
    afterNextPaint(fn, w.win);
    drive(w);
    expect(fn).toHaveBeenCalledTimes(calls);
  });
});

describe("afterFirstPaint", () => {
  it.each<[string, string[], (w: ReturnType<typeof fakeWindow>) => void, number]>([
    ["runs at once when the page has painted already", ["first-contentful-paint"], () => {}, 1],
    ["else waits for the next frame", [], (w) => w.advance(50), 0],
    ["and runs in the task after it", [], (w) => (w.frame(), w.advance(0)), 1],
  ])("%s", (_name, entries, drive, calls) => {
    const w = fakeWindow();
    const fn = vi.fn();
    const performance = { getEntriesByType: (type: string) => (type === "paint" ? entries.map((name) => ({ name })) : []) };
    afterFirstPaint(fn, { ...w.win, performance } as unknown as Parameters<typeof afterFirstPaint>[1]);
    drive(w);
    expect(fn).toHaveBeenCalledTimes(calls);
  });
});

describe("afterBoardShown", () => {
  function setup() {
    const w = fakeWindow();
    const board = create<{ loaded: boolean }>()(() => ({ loaded: false }));
    const fn = vi.fn();
    afterBoardShown(board, fn, w.win, w.now);
    return { ...w, board, fn };
  }

  const quietFrame = (t: ReturnType<typeof setup>) => (t.frame(), t.advance(0));

  it("waits for the board, then for frames in a row whose next tasks run at once; runs only once", () => {
    const t = setup();
    quietFrame(t);
    expect(t.fn).not.toHaveBeenCalled();
    t.board.setState({ loaded: true });
    // A frame after which the page is still busy does not count, and starts the count again.
    t.frame();
    t.advance(80);
    for (let i = 1; i < SETTLED_FRAMES; i++) quietFrame(t);
    t.frame();
    t.advance(80);
    expect(t.fn).not.toHaveBeenCalled();
    for (let i = 1; i < SETTLED_FRAMES; i++) quietFrame(t);
    expect(t.fn).not.toHaveBeenCalled();
    quietFrame(t);
    t.advance(0);
    expect(t.fn).toHaveBeenCalledTimes(1);
    t.board.setState({ loaded: true });
    t.frame();
    t.advance(2000);
    expect(t.fn).toHaveBeenCalledTimes(1);
  });

  it("runs anyway when no frame comes (a hidden page)", () => {
    const t = setup();
    t.board.setState({ loaded: true });
    t.advance(1000);
    expect(t.fn).toHaveBeenCalledTimes(1);
  });
});
