// Hands session output to the terminal emulators in time slices, so that a flood never keeps
// the page from drawing and typing stays quick beside it.
//
// The emulator parses what it is given in tasks of its own, one after another, and the web
// engine draws only once no such task is waiting: output written as it arrives would keep the
// page from drawing for as long as a flood lasts. Here each emulator has at most one piece in
// hand at a time; the next piece is given in the callback of the one before (so the emulator
// goes on without a task in between) until the slice's time is up. Then the page is left idle
// until the next frame has begun: the engine draws only while no task of the page is waiting,
// so going on before the frame would put it off by a whole slice more. Only a frame later than
// the frame wait (a hidden window draws none, a loaded machine draws late) lets the output go
// on without it, and then in a short slice, so that the late frame is put off by little: the
// frame stays asked for, and while it does not come each slice is twice the one before, up to
// a whole slice (a hidden window still gets its output at nearly the full pace). A slice
// counts from the last frame and includes that frame's drawing; at 60 frames a second it ends
// just before the third frame after it is due.
// Output that arrives as a small piece for an emulator with nothing queued (the echo of a
// keystroke, a prompt) is written straight away and ends the running slice, so that it shows
// with the very next frame (between slices, while the pump waits for that frame, it only
// goes in: the slice after the frame is not cut short).
// Within a slice, an emulator's run of pieces is broken into tasks of a few milliseconds: a
// key press, and the delivery of its echo, wait only for the task that runs when they come.
// The next piece is then given from a task of its own (a message the page posts to itself,
// which the engine does not hold back as it does timers set from timers), and the emulator
// goes on in a new task.
//
// Text is cut between pieces on a character boundary: never between the halves of a
// surrogate pair.
//
// `push` resolves once the emulator has parsed all of the output, which is what holds the
// session's output back on the native side while the page is behind.

export interface PumpTarget {
  write(data: string | Uint8Array, callback: () => void): void;
}

export interface OutputPump {
  /** Queues output for `target`; resolves once the emulator has parsed all of it. */
  push(target: PumpTarget, data: string | Uint8Array): Promise<void>;
  /** The target goes away: what is queued for it is dropped and its promises resolve. */
  drop(target: PumpTarget): void;
}

export interface OutputPumpOptions {
  now?: () => number;
  /** Runs `fn` with the next frame (after the page has drawn what came before). */
  requestFrame: (fn: () => void) => void;
  /** The longest time output is written between two frames. */
  sliceMs?: number;
  /**
   * The longest wait for the frame after a slice: a page that draws no frames (a hidden
   * window) or draws them late does not hold the output back for longer.
   */
  frameWaitMs?: number;
  /** The first slice written while the frame is late. */
  lateSliceMs?: number;
  setTimeout?: (fn: () => void, ms: number) => void;
  /** The largest piece handed to an emulator at once. */
  pieceBytes?: number;
  /** Output up to this size for an idle emulator skips the queue. */
  smallBytes?: number;
  /** A throwing emulator is reported here; its output counts as written. */
  onError?: (err: unknown) => void;
  /** The longest one emulator parses in one task before the page gets a turn. */
  taskMs?: number;
  /** Runs `fn` in a task of its own, soon. */
  nextTask?: (fn: () => void) => void;
}

export const SLICE_MS = 44;
export const FRAME_WAIT_MS = 25;
export const LATE_SLICE_MS = 11;
export const PIECE_BYTES = 16 * 1024;
export const SMALL_BYTES = 2048;
export const TASK_MS = 5;

interface Chunk {
  data: string | Uint8Array;
  at: number;
  done: () => void;
}

interface Lane {
  target: PumpTarget;
  chunks: Chunk[];
  /** A piece is with the emulator and its callback has not come yet. */
  busy: boolean;
  /** Resolvers of chunks whose last piece is with the emulator. */
  settling: (() => void)[];
  /** When the emulator's current task began parsing; undefined before its first piece. */
  taskStart?: number;
}

export function createOutputPump(opts: OutputPumpOptions): OutputPump {
  const now = opts.now ?? (() => performance.now());
  const sliceMs = opts.sliceMs ?? SLICE_MS;
  const pieceBytes = opts.pieceBytes ?? PIECE_BYTES;
  const smallBytes = opts.smallBytes ?? SMALL_BYTES;
  const onError = opts.onError ?? (() => {});
  const frameWaitMs = opts.frameWaitMs ?? FRAME_WAIT_MS;
  const lateSliceMs = Math.min(opts.lateSliceMs ?? LATE_SLICE_MS, sliceMs);
  const setTimeoutFn = opts.setTimeout ?? ((fn: () => void, ms: number) => void globalThis.setTimeout(fn, ms));
  const taskMs = opts.taskMs ?? TASK_MS;
  const nextTask = opts.nextTask ?? messageTask();

  const lanes = new Map<PumpTarget, Lane>();

  /** When the current slice began; undefined between slices. */
  let sliceStart: number | undefined;
  /** How long the running slice lasts: a whole slice after a frame, less while one is late. */
  let sliceLen = sliceMs;
  let waitingForFrame = false;
  /** Each wait for a frame has its number: a timer of an earlier wait does nothing. */
  let wait = 0;
  /** A frame has been asked for and has not come yet. */
  let frameAsked = false;
  /** Output has gone on without the frame since it was asked for. */
  let late = false;
  /** Small output was written during the slice: it ends at the next piece. */
  let cut = false;

  function settle(lane: Lane): void {
    const done = lane.settling;
    lane.settling = [];
    for (const d of done) d();
  }

  /** Hands `lane` its next piece; false when it has nothing queued. */
  function give(lane: Lane): boolean {
    const chunk = lane.chunks[0];
    if (!chunk) return false;
    const end = pieceEnd(chunk.data, chunk.at, pieceBytes);
    const piece = chunk.at === 0 && end === chunk.data.length ? chunk.data : slice(chunk.data, chunk.at, end);
    chunk.at = end;
    if (end === chunk.data.length) {
      lane.chunks.shift();
      lane.settling.push(chunk.done);
    }
    lane.busy = true;
    try {
      lane.target.write(piece, () => pieceDone(lane));
    } catch (err) {
      onError(err);
      pieceDone(lane);
    }
    return true;
  }

  function pieceDone(lane: Lane): void {
    if (!lane.busy) return;
    lane.busy = false;
    settle(lane);
    if (lanes.get(lane.target) !== lane) return;
    if (lane.chunks.length === 0) {
      lanes.delete(lane.target);
      // Nothing left to write: the next output begins a slice of its own.
      if (lanes.size === 0) sliceStart = undefined;
      return;
    }
    const t = now();
    if (lane.taskStart === undefined) {
      lane.taskStart = t;
      // The emulator calls back from within its run of pieces; once that task is over, the
      // next piece it parses begins a count of its own.
      queueMicrotask(() => {
        lane.taskStart = undefined;
      });
    } else if (t - lane.taskStart >= taskMs) {
      // The emulator's task has run long enough: the next piece comes in a task of its own.
      lane.taskStart = undefined;
      nextTask(run);
      return;
    }
    run();
  }

  function resume(): void {
    waitingForFrame = false;
    sliceStart = undefined;
    run();
  }

  function frameCame(): void {
    frameAsked = false;
    late = false;
    sliceLen = sliceMs;
    if (waitingForFrame) resume();
    // The frame came between the tasks of a short slice: the slice counts from it.
    else if (sliceStart !== undefined) sliceStart = now();
  }

  function frameLate(): void {
    sliceLen = late ? Math.min(sliceMs, sliceLen * 2) : lateSliceMs;
    late = true;
    resume();
  }

  /** Gives every idle lane its next piece while the slice lasts; then waits for a frame. */
  function run(): void {
    if (waitingForFrame) return;
    const t = now();
    sliceStart ??= t;
    if (cut || t - sliceStart >= sliceLen) {
      cut = false;
      waitingForFrame = true;
      const mine = ++wait;
      if (!frameAsked) {
        frameAsked = true;
        opts.requestFrame(frameCame);
      }
      setTimeoutFn(() => {
        if (mine === wait && waitingForFrame) frameLate();
      }, frameWaitMs);
      return;
    }
    let any = false;
    for (const lane of lanes.values()) {
      if (lane.busy) any = true;
      else if (give(lane)) any = true;
    }
    if (!any) sliceStart = undefined;
  }

  function push(target: PumpTarget, data: string | Uint8Array): Promise<void> {
    if (data.length === 0) return Promise.resolve();
    return new Promise<void>((resolve) => {
      let lane = lanes.get(target);
      if (!lane) {
        lane = { target, chunks: [], busy: false, settling: [] };
        lanes.set(target, lane);
      }
      lane.chunks.push({ data, at: 0, done: resolve });
      if (lane.busy) return;
      if (data.length <= smallBytes && lane.chunks.length === 1) {
        give(lane);
        // While the pump waits for a frame, that frame shows it: the slice after it is whole.
        if (sliceStart !== undefined && !waitingForFrame) cut = true;
      } else run();
    });
  }

  function drop(target: PumpTarget): void {
    const lane = lanes.get(target);
    if (!lane) return;
    lanes.delete(target);
    lane.busy = false;
    settle(lane);
    for (const c of lane.chunks) c.done();
    lane.chunks = [];
  }

  return {
    push,
    drop,
  };
}

/** Where the piece of `data` from `at` ends: `size` on, or one less for text where that would part a surrogate pair. */
function pieceEnd(data: string | Uint8Array, at: number, size: number): number {
  const end = at + size;
  if (end >= data.length) return data.length;
  if (typeof data === "string") {
    const c = data.charCodeAt(end - 1);
    if (c >= 0xd800 && c <= 0xdbff) return end - 1;
  }
  return end;
}

/**
 * A task of its own: a message the page posts to itself (the engine hands it over within a
 * fraction of a millisecond; a message channel's port takes ten times as long here), or a
 * timer where there is no page. Every pump of the page shares the one listener and queue.
 */
function messageTask(): (fn: () => void) => void {
  const win = typeof window === "undefined" ? undefined : window;
  if (!win || typeof win.postMessage !== "function") return (fn) => void globalThis.setTimeout(fn, 0);
  return (fn) => {
    if (!taskQueue) {
      const queue: (() => void)[] = (taskQueue = []);
      win.addEventListener("message", (e) => {
        if (e.source === win && e.data === TASK_MESSAGE) queue.shift()?.();
      });
    }
    taskQueue.push(fn);
    win.postMessage(TASK_MESSAGE, "*");
  };
}

const TASK_MESSAGE = "corvessa:output-pump-task";
let taskQueue: (() => void)[] | undefined;

function slice(data: string | Uint8Array, from: number, to: number): string | Uint8Array {
  return typeof data === "string" ? data.slice(from, to) : data.subarray(from, to);
}
