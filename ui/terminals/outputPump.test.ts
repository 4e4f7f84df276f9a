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
  /** Parses everything in hand, one piece after another, as the emulator does in one task; answers how many. */
  parse(): number {
    let n = 0;
    for (; this.held.length > 0; n++) this.held.shift()!();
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
    frameWaitMs: 10,
    sliceMs: 40,
    lateSliceMs: 10,
    pieceBytes: 1000,
    smallBytes: 100,
    // Pieces run on in one task unless a case says otherwise.
    taskMs: 1000,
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
  it("writes a flood in pieces, one in hand at a time, and waits for a frame when the slice is up", async () => {
    const { clock, pump, frame } = setup();
    // 10 ms per piece: four pieces fill a 40 ms slice.
    const t = new Target(clock, 0.01);
    let done = false;
    const p = pump.push(t, bytes(10_000)).then(() => (done = true));
    expect(t.pieces).toHaveLength(1);
    t.parse();
    expect(t.pieces.map((x) => x.length)).toEqual([1000, 1000, 1000, 1000]);
    expect(frame()).toBe(1);
    t.parse();
    expect(t.pieces).toHaveLength(8);
    frame();
    t.parse();
    expect(t.pieces).toHaveLength(10);
    await p;
    expect(done).toBe(true);
    expect(t.text).toBe("x".repeat(10_000));
  });

  it("goes on after the longest frame wait when the frame is late, and only once", () => {
    const { clock, pump, frames, timers } = setup();
    const t = new Target(clock, 0.01);
    void pump.push(t, bytes(10_000));
    t.parse();
    expect(t.pieces).toHaveLength(4);
    timers.shift()!();
    expect(t.pieces).toHaveLength(5);
    // The frame that comes later starts no second run.
    frames.shift()!();
    expect(t.pieces).toHaveLength(5);
  });

  it("writes short slices while the frame is late, each twice the one before, and counts a whole slice from the frame", () => {
    const { clock, pump, frames, timers } = setup();
    // 10 ms per piece.
    const t = new Target(clock, 0.01);
    void pump.push(t, bytes(100_000));
    const written = (step: () => void) => {
      const n = t.pieces.length;
      step();
      t.parse();
      return t.pieces.length - n;
    };
    const late = () => timers.shift()!();
    expect([written(() => {}), written(late), written(late), written(late), written(late)]).toEqual([3, 1, 2, 4, 4]);
    // One frame was asked for all along; when it comes, a whole slice counts from it.
    expect(frames).toHaveLength(1);
    expect(written(() => frames.shift()!())).toBe(4);
    // A frame that comes while a short slice is being written starts the count again.
    late();
    expect(written(() => frames.shift()!())).toBe(4);
  });

  it("breaks an emulator's run of pieces into short tasks without shortening the slice", () => {
    const tasks: (() => void)[] = [];
    const { clock, pump, frames } = setup({ taskMs: 5, nextTask: (fn) => tasks.push(fn) });
    const t = new Target(clock, 0.002); // 2 ms a piece
    void pump.push(t, bytes(100_000));
    const perTask = [t.parse()];
    while (frames.length === 0 && tasks.length > 0) {
      tasks.shift()!();
      perTask.push(t.parse());
    }
    // The first piece of a task starts its count: each task parses what 6 ms hold at most,
    // and the 40 ms slice holds its 20 pieces as before.
    expect(perTask).toEqual([4, 4, 4, 4, 4, 0]);
    expect(frames).toHaveLength(1);
  });

  it("gives a flood that comes after the last one was written a whole slice of its own", async () => {
    const { clock, pump, frames } = setup();
    const t = new Target(clock, 0.01);
    const first = pump.push(t, bytes(1000));
    t.parse();
    await first;
    clock.t += 1000;
    void pump.push(t, bytes(10_000));
    t.parse();
    expect(t.pieces.map((x) => x.length)).toEqual([1000, 1000, 1000, 1000, 1000]);
    expect(frames).toHaveLength(1);
  });

  it("resolves each push only once its last byte is parsed, in order", async () => {
    const { clock, pump, frame } = setup();
    const t = new Target(clock);
    const order: string[] = [];
    const a = pump.push(t, bytes(1500, "a")).then(() => order.push("a"));
    const b = pump.push(t, "b".repeat(50)).then(() => order.push("b"));
    t.parse();
    frame();
    t.parse();
    await Promise.all([a, b]);
    expect(order).toEqual(["a", "b"]);
    expect(t.text).toBe("a".repeat(1500) + "b".repeat(50));
  });

  it("writes small output for an idle emulator at once, even while a flood waits for its frame, and leaves the next slice whole", () => {
    const { clock, pump, frames, frame } = setup();
    const flood = new Target(clock, 0.005); // 5 ms a piece
    const echo = new Target(clock);
    void pump.push(flood, bytes(20_000));
    flood.parse();
    expect(flood.pieces).toHaveLength(8);
    expect(frames).toHaveLength(1);
    void pump.push(echo, "x");
    expect(echo.pieces).toEqual(["x"]);
    frame();
    flood.parse();
    expect(flood.pieces).toHaveLength(16);
  });

  it("ends the running slice when small output comes, so that it shows with the next frame", () => {
    const { clock, pump, frames, frame } = setup();
    const flood = new Target(clock, 0.005); // 5 ms a piece
    const echo = new Target(clock);
    void pump.push(flood, bytes(20_000));
    flood.parse();
    expect(flood.pieces).toHaveLength(8); // a whole slice
    frame();
    void pump.push(echo, "x");
    flood.parse();
    // The piece in hand when the echo came was the slice's last.
    expect(flood.pieces).toHaveLength(9);
    expect(frames).toHaveLength(1);
    frame();
    flood.parse();
    expect(flood.pieces).toHaveLength(17);
  });

  it("gives every flooding emulator a piece with each slice", () => {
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

  it("cuts text between pieces only where no surrogate pair is parted", async () => {
    const { clock, pump, frame } = setup();
    const t = new Target(clock);
    // 999 characters, then emoji of two halves each: the first cut falls inside a pair.
    const text = "a".repeat(999) + "😀".repeat(600);
    const p = pump.push(t, text);
    for (let i = 0; i < 5; i++) {
      t.parse();
      frame();
    }
    await p;
    expect(t.pieces[0]).toBe("a".repeat(999));
    const parted = (piece: string) => /[\ud800-\udbff]$|^[\udc00-\udfff]/.test(piece);
    expect(t.pieces.filter((piece) => parted(piece as string))).toEqual([]);
    expect(t.text).toBe(text);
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
