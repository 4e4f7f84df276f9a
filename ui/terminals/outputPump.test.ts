import { describe, expect, it } from "vitest";
import { createOutputPump, type OutputPumpOptions, type PumpTarget } from "./outputPump";

/** An emulator that takes `msPerByte` of the clock to parse and answers when told. */
class Target implements PumpTarget {
  pieces: (string | Uint8Array)[] = [];
  private held: (() => void)[] = [];
  constructor(private readonly clock: { t: number }, private readonly msPerByte = 0) {}
  write(data: string | Uint8Array, callback: () => void): void {
    this.pieces.push(data);
    this.held.push(() => {
      this.clock.t += data.length * this.msPerByte;
      callback();
    });
  }
  /** Parses what is in hand, and what is handed over meanwhile, as the emulator does in its task (up to `max` pieces); answers how many. */
  parse(max = Infinity): number {
    let n = 0;
    for (; this.held.length > 0 && n < max; n++) this.held.shift()!();
    return n;
  }
  get text(): string {
    const dec = new TextDecoder();
    return this.pieces.map((p) => (typeof p === "string" ? p : dec.decode(p))).join("");
  }
}

function setup(more: Partial<OutputPumpOptions> = {}) {
  const clock = { t: 0 };
  const frames: (() => void)[] = [];
  const timers: (() => void)[] = [];
  const pump = createOutputPump({
    now: () => clock.t,
    requestFrame: (fn) => frames.push(fn),
    setTimeout: (fn, ms) => {
      expect(ms).toBe(10);
      timers.push(fn);
    },
    frameDueMs: 40,
    frameWaitMs: 10,
    pieceBytes: 1000,
    ...more,
  });
  const frame = () => {
    const due = frames.splice(0);
    for (const f of due) f();
    return due.length;
  };
  return { clock, pump, frames, frame, timers };
}

const bytes = (n: number, c = "x") => new TextEncoder().encode(c.repeat(n));

describe("output pump", () => {
  it("hands a flood over piece by piece, each in the callback of the one before, while the frames come", async () => {
    const { clock, pump, frame, timers } = setup();
    // 10 ms a piece, a frame after every three.
    const t = new Target(clock, 0.01);
    let done = false;
    const p = pump.push(t, bytes(10_000)).then(() => (done = true));
    expect(t.pieces).toHaveLength(1);
    while (t.parse(3) > 0) expect(frame()).toBe(1);
    // The emulator never waited for the pump.
    expect(timers).toHaveLength(0);
    expect(t.pieces.map((x) => x.length)).toEqual(Array(10).fill(1000));
    await p;
    expect(done).toBe(true);
    expect(t.text).toBe("x".repeat(10_000));
  });

  it("gives no piece while a frame is overdue, and goes on when it comes", () => {
    const { clock, pump, frames, frame } = setup();
    const t = new Target(clock, 0.01); // 10 ms a piece
    void pump.push(t, bytes(100_000));
    t.parse();
    // 40 ms without a frame: the fourth piece was the last.
    expect(t.pieces).toHaveLength(4);
    expect(frames).toHaveLength(1);
    frame();
    t.parse();
    expect(t.pieces).toHaveLength(8);
    // Frames are asked for as long as there is output.
    expect(frames).toHaveLength(1);
  });

  it("waits for an overdue frame no longer than the frame wait, and not again until a frame has come", () => {
    const { clock, pump, frames, timers, frame } = setup();
    const t = new Target(clock, 0.01);
    void pump.push(t, bytes(100_000));
    t.parse();
    expect(t.pieces).toHaveLength(4);
    // A window that draws no frames: after the wait the output goes on at the emulator's pace.
    timers.shift()!();
    t.parse();
    expect(t.pieces).toHaveLength(100);
    expect(timers).toHaveLength(0);
    expect(frames).toHaveLength(1);
    // The frame that comes at last starts the watch again.
    const u = new Target(clock, 0.01);
    frame();
    void pump.push(u, bytes(100_000));
    u.parse();
    expect(u.pieces).toHaveLength(4);
    expect(timers).toHaveLength(1);
  });

  it("counts the frame due time of output after a quiet time from its arrival", async () => {
    const { clock, pump, frame } = setup();
    const t = new Target(clock, 0.01);
    const first = pump.push(t, bytes(1000));
    t.parse();
    await first;
    frame();
    clock.t += 1000;
    void pump.push(t, bytes(10_000));
    t.parse();
    expect(t.pieces).toHaveLength(5);
  });

  it("resolves each push only once its last byte is parsed, in order", async () => {
    const { clock, pump } = setup();
    const t = new Target(clock);
    const order: string[] = [];
    const a = pump.push(t, bytes(1500, "a")).then(() => order.push("a"));
    const b = pump.push(t, "b".repeat(50)).then(() => order.push("b"));
    t.parse();
    expect(order).toEqual([]);
    await Promise.all([a, b]);
    expect(order).toEqual(["a", "b"]);
    expect(t.text).toBe("a".repeat(1500) + "b".repeat(50));
  });

  it("hands output for an idle emulator over at once, even while a flood waits for its frame", () => {
    const { clock, pump, frames, frame } = setup({ nextTask: (fn) => fn() });
    const flood = new Target(clock, 0.01);
    const echo = new Target(clock);
    void pump.push(flood, bytes(20_000));
    flood.parse();
    expect(flood.pieces).toHaveLength(4);
    void pump.push(echo, "x");
    expect(echo.pieces).toEqual(["x"]);
    echo.parse();
    // More for the flood waits with the rest.
    void pump.push(flood, bytes(1000));
    expect(flood.pieces).toHaveLength(4);
    expect(frames).toHaveLength(1);
    frame();
    flood.parse();
    expect(flood.pieces).toHaveLength(8);
  });

  it("holds a flood back after an echo for another emulator until the frame that shows it, or the frame wait", () => {
    const { clock, pump, frame, timers } = setup();
    const flood = new Target(clock, 0.001);
    const echo = new Target(clock);
    void pump.push(flood, bytes(20_000));
    flood.parse(1);
    expect(flood.pieces).toHaveLength(2);
    void pump.push(echo, "x");
    expect(echo.pieces).toEqual(["x"]);
    echo.parse();
    flood.parse();
    expect(flood.pieces).toHaveLength(2);
    frame();
    flood.parse(1);
    expect(flood.pieces).toHaveLength(4);
    // Much output for an idle emulator is a flood of its own: it holds no one back.
    void pump.push(new Target(clock), bytes(5000));
    flood.parse(1);
    expect(flood.pieces).toHaveLength(5);
    // With no frame (a hidden window), the flood goes on once the frame wait is over.
    void pump.push(echo, "y");
    flood.parse();
    expect(flood.pieces).toHaveLength(5);
    timers.splice(0).forEach((t) => t());
    flood.parse(1);
    expect(flood.pieces).toHaveLength(7);
  });

  it("ends a flood's task early while someone types beside it, and only then", async () => {
    const tasks: (() => void)[] = [];
    const { clock, pump, frame } = setup({ nextTask: (fn) => tasks.push(fn) });
    // 3 ms a piece.
    const flood = new Target(clock, 0.003);
    void pump.push(flood, bytes(50_000));
    expect(flood.parse(5)).toBe(5);
    expect(tasks).toHaveLength(0);
    frame();
    const echo = new Target(clock);
    void pump.push(echo, "x");
    echo.parse();
    frame();
    // Pieces parsed for 6 ms and the task ends; the rest comes in a task of its own.
    const before = flood.pieces.length;
    flood.parse();
    expect(flood.pieces.length - before).toBe(2);
    expect(tasks).toHaveLength(1);
    await Promise.resolve();
    tasks.shift()!();
    expect(flood.pieces.length - before).toBe(3);
    // A second after the last echo, the flood has its whole tasks back.
    clock.t += 1000;
    frame();
    await Promise.resolve();
    expect(flood.parse(5)).toBe(5);
    expect(tasks).toHaveLength(0);
  });

  it("while someone types, goes back to the emulator's own tasks once a frame was waited for in vain, until one comes", async () => {
    const tasks: (() => void)[] = [];
    const { clock, pump, frame, timers } = setup({ nextTask: (fn) => tasks.push(fn) });
    const flood = new Target(clock, 0.003); // 3 ms a piece
    void pump.push(flood, bytes(50_000));
    flood.parse(1);
    frame();
    const echo = new Target(clock);
    void pump.push(echo, "x");
    echo.parse();
    // The frame that shows the echo does not come: the frame wait runs out.
    expect(timers).toHaveLength(1);
    timers.shift()!();
    // The flood is parsed in the emulator's own task, piece after piece, with no short tasks
    // between them that would keep the frame from coming.
    const before = flood.pieces.length;
    expect(flood.parse(5)).toBe(5);
    expect(flood.pieces.length - before).toBe(5);
    expect(tasks).toHaveLength(0);
    // Once a frame has come, the short tasks are back while the typing goes on.
    frame();
    void pump.push(echo, "y");
    echo.parse();
    frame();
    await Promise.resolve();
    flood.parse();
    expect(tasks).toHaveLength(1);
  });

  it("gives every flooding emulator a piece when the frame comes", () => {
    const { clock, pump, frame } = setup();
    const a = new Target(clock, 0.01);
    const b = new Target(clock, 0.01);
    void pump.push(a, bytes(8000));
    void pump.push(b, bytes(8000));
    expect([a.pieces.length, b.pieces.length]).toEqual([1, 1]);
    a.parse();
    b.parse();
    const before = [a.pieces.length, b.pieces.length];
    frame();
    expect([a.pieces.length, b.pieces.length]).toEqual([before[0]! + 1, before[1]! + 1]);
  });

  it.each([
    // 999 characters, then emoji of two halves each: the first cut falls inside a pair.
    ["text with surrogate pairs", "a".repeat(999) + "😀".repeat(600)],
    // 998 bytes, then characters of three and four bytes: cuts fall inside sequences.
    ["UTF-8 bytes", new TextEncoder().encode("a".repeat(998) + "€😀".repeat(300))],
  ] as const)("cuts %s between pieces only on a character boundary", async (_, data) => {
    const { clock, pump, frame } = setup();
    const t = new Target(clock);
    const p = pump.push(t, data);
    t.parse();
    frame();
    await p;
    const strict = new TextDecoder("utf-8", { fatal: true });
    for (const piece of t.pieces) {
      if (typeof piece === "string") expect(piece).toMatch(/^(?![\udc00-\udfff])[\s\S]*(?<![\ud800-\udbff])$/);
      else expect(() => strict.decode(piece)).not.toThrow();
    }
    expect(t.pieces.length).toBeGreaterThan(1);
    expect(t.text).toBe(typeof data === "string" ? data : new TextDecoder().decode(data));
  });

  it("settles what is queued for a dropped emulator and writes it no more", async () => {
    const { clock, pump, frame } = setup();
    const t = new Target(clock, 0.05);
    const p = pump.push(t, bytes(5000));
    pump.drop(t);
    await p;
    t.parse();
    frame();
    expect(t.pieces).toHaveLength(1);
  });

  it("counts output of an emulator that throws as written", async () => {
    const { pump } = setup();
    const broken: PumpTarget = {
      write: () => {
        throw new Error("gone");
      },
    };
    await pump.push(broken, bytes(3000));
  });
});
