// Hands session output to the terminal emulators, so that a flood never keeps the page from
// drawing and typing stays quick beside it.
//
// The emulator parses what it is given in tasks of its own of about a dozen milliseconds,
// one after another, and the web engine draws between two tasks once a frame is due: output
// handed over as the emulator asks for it is parsed at the emulator's own pace and drawn
// every frame or two. Here each emulator has one piece in hand at a time; the next piece is
// given in the callback of the one before, so the emulator goes on within its task and ends
// the task when its own time is up, exactly as with output it holds itself.
//
// Holding only a piece lets the pump stop at once: when a frame is overdue (the engine has
// not drawn for the frame due time while output was written), no piece is given until the
// frame has come, so the page is left idle for the engine to draw. The due time is two frames
// of the screen: the engine draws a frame between the emulator's tasks only when no task of
// the page is waiting, and while a console floods one nearly always is. Waiting sooner costs
// output time, as a frame the engine puts off for reasons of its own (a loaded machine) does
// not come sooner for it; waiting later lets a frame slip past 100 ms. A page that draws no
// frames (a hidden window) or draws them late is not waited for longer than the frame wait;
// after such a wait the output goes on without waiting again until a frame has come.
// Output for an emulator with nothing queued (the echo of a keystroke, a prompt) is handed to
// it at once, also while the pump waits for a frame, so that it shows with the next frame
// whatever other consoles are flooding; those floods wait for that frame, and while someone
// types they are handed over in short tasks of their own, so that the next echo gets in soon.
//
// Text is cut between pieces on a character boundary: never between the halves of a
// surrogate pair, nor within the bytes of one UTF-8 sequence.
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
  /** A frame is overdue once output has been written for this long since the last one. */
  frameDueMs?: number;
  /**
   * The longest wait for an overdue frame: a page that draws no frames (a hidden window) or
   * draws them late does not hold the output back for longer.
   */
  frameWaitMs?: number;
  setTimeout?: (fn: () => void, ms: number) => void;
  /** The largest piece handed to an emulator at once. */
  pieceBytes?: number;
  /** Runs `fn` in a task of its own, soon (without a timer's clamp). */
  nextTask?: (fn: () => void) => void;
  /** A throwing emulator is reported here; its output counts as written. */
  onError?: (err: unknown) => void;
}

export const FRAME_DUE_MS = 33;
export const FRAME_WAIT_MS = 25;
export const PIECE_BYTES = 16 * 1024;
/** Output this small for an idle emulator goes ahead of the floods of others. */
export const ECHO_BYTES = 1024;
/**
 * While someone types beside a flood (an echo came within `TYPING_MS`), the flood's pieces
 * are handed over in tasks of at most `TYPING_TASK_MS`, so that the next keystroke's echo
 * waits for less than an emulator's whole task before the page takes it; not after a frame
 * wait ran out, until a frame has come.
 */
export const TYPING_MS = 1000;
export const TYPING_TASK_MS = 4;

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
}

export function createOutputPump(opts: OutputPumpOptions): OutputPump {
  const now = opts.now ?? (() => performance.now());
  const pieceBytes = opts.pieceBytes ?? PIECE_BYTES;
  const onError = opts.onError ?? (() => {});
  const frameDueMs = opts.frameDueMs ?? FRAME_DUE_MS;
  const frameWaitMs = opts.frameWaitMs ?? FRAME_WAIT_MS;
  const setTimeoutFn = opts.setTimeout ?? ((fn: () => void, ms: number) => void globalThis.setTimeout(fn, ms));
  const nextTask = opts.nextTask ?? messageTask();

  const lanes = new Map<PumpTarget, Lane>();
  /** When the last echo beside a flood came. */
  let lastEcho = -Infinity;
  /** When the task the pump now hands pieces over in began (pieces are parsed within it). */
  let taskStart = 0;
  let inTask = false;

  /** The last frame, or when output came while no frame was asked for. */
  let lastFrame = 0;
  /** A frame has been asked for and has not come yet. */
  let frameAsked = false;
  /** No piece is given until the overdue frame comes (or the frame wait is over). */
  let waiting = false;
  /** Each wait for a frame has its number: a timer of an earlier wait does nothing. */
  let wait = 0;
  /** A wait for a frame ran out: none is waited for again until a frame has come. */
  let late = false;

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
      return;
    }
    if (!waiting && !late && now() - lastFrame >= frameDueMs) waitForFrame();
    if (waiting) return;
    // Short tasks follow one another with nothing between them, and the engine draws a frame
    // only in a moment when no task is waiting: once a frame has been waited for in vain,
    // they could keep it from coming for as long as someone types. Then the flood goes on in
    // the emulator's own tasks, which leave it those moments, until a frame has come.
    if (!late && now() - lastEcho < TYPING_MS && taskTime() >= TYPING_TASK_MS) {
      lane.busy = true;
      nextTask(() => {
        lane.busy = false;
        if (lanes.get(lane.target) === lane && !waiting) give(lane);
      });
      return;
    }
    give(lane);
  }

  /** How long the pump has been handing pieces over in the task it runs in. */
  function taskTime(): number {
    if (!inTask) {
      inTask = true;
      taskStart = now();
      queueMicrotask(() => (inTask = false));
    }
    return now() - taskStart;
  }

  function askFrame(): void {
    if (frameAsked) return;
    frameAsked = true;
    opts.requestFrame(frameCame);
  }

  function frameCame(): void {
    frameAsked = false;
    lastFrame = now();
    late = false;
    if (waiting) {
      waiting = false;
      resume();
    }
    // Frames are watched for as long as there is output to write.
    if (lanes.size > 0) askFrame();
  }

  function waitForFrame(): void {
    waiting = true;
    const mine = ++wait;
    setTimeoutFn(() => {
      if (mine !== wait || !waiting) return;
      waiting = false;
      late = true;
      resume();
    }, frameWaitMs);
  }

  /** Another lane than `lane` has output queued or with its emulator. */
  function flooding(lane: Lane): boolean {
    for (const other of lanes.values()) if (other !== lane && (other.busy || other.chunks.length > 0)) return true;
    return false;
  }

  /** Gives every idle lane its next piece. */
  function resume(): void {
    for (const lane of lanes.values()) if (!lane.busy) give(lane);
  }

  function push(target: PumpTarget, data: string | Uint8Array): Promise<void> {
    if (data.length === 0) return Promise.resolve();
    return new Promise<void>((resolve) => {
      // With no frame asked for, the page had nothing to draw for the pump: the frame due
      // time counts from now.
      if (!frameAsked) {
        lastFrame = now();
        askFrame();
      }
      let lane = lanes.get(target);
      if (!lane) {
        lane = { target, chunks: [], busy: false, settling: [] };
        lanes.set(target, lane);
      }
      lane.chunks.push({ data, at: 0, done: resolve });
      // An emulator with nothing queued takes it at once, even while the pump waits for a
      // frame: the frame shows it. When it is a little (a keystroke's echo, a prompt) while
      // others flood, they are given nothing more until that frame has come (or the frame
      // wait is over), so that it is not put off behind their parsing.
      if (!lane.busy && (!waiting || lane.chunks.length === 1)) {
        give(lane);
        if (data.length <= ECHO_BYTES && lane.chunks.length === 0 && flooding(lane)) {
          lastEcho = now();
          if (!waiting && !late) waitForFrame();
        }
      }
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

/**
 * Where the piece of `data` from `at` ends: `size` on, or a little less where that would
 * part a surrogate pair (text) or a UTF-8 sequence (bytes).
 */
function pieceEnd(data: string | Uint8Array, at: number, size: number): number {
  let end = at + size;
  if (end >= data.length) return data.length;
  if (typeof data === "string") {
    const c = data.charCodeAt(end - 1);
    if (c >= 0xd800 && c <= 0xdbff) return end - 1;
    return end;
  }
  // Back to the first byte of a sequence that `end` falls in (at most three continuation
  // bytes: what is not UTF-8 is cut where it is).
  for (let i = 0; i < 3 && end - 1 > at && (data[end]! & 0xc0) === 0x80; i++) end--;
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
