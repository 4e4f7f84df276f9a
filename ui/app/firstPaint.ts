/** `fn`, run at the first call only. */
function once(fn: () => void): () => void {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    fn();
  };
}

/** Calls `fn` once the next frame has been painted; soon anyway when no frame comes (a hidden page). */
export function afterNextPaint(
  fn: () => void,
  win: Pick<Window, "requestAnimationFrame" | "setTimeout"> = window,
  fallbackMs = 100,
): void {
  const run = once(fn);
  // A frame's callbacks run just before it is painted; a task posted from one runs after.
  win.requestAnimationFrame(() => void win.setTimeout(run, 0));
  win.setTimeout(run, fallbackMs);
}

/**
 * Calls `fn` once the page has painted its first frame: at once when the page's paint timeline
 * says it has already (a module script runs after the document's first paint, as a rule), else
 * after the next frame as `afterNextPaint`.
 */
export function afterFirstPaint(
  fn: () => void,
  win: Pick<Window, "requestAnimationFrame" | "setTimeout"> & { performance?: Pick<Performance, "getEntriesByType"> } = window,
): void {
  const painted = win.performance?.getEntriesByType?.("paint") ?? [];
  if (painted.length > 0) fn();
  else afterNextPaint(fn, win);
}

type IdleWindow = Pick<Window, "requestAnimationFrame" | "setTimeout"> & {
  requestIdleCallback?: (fn: () => void, opts?: { timeout: number }) => number;
};

/** How soon the task after a frame must run for the page to count as answering input. */
export const QUIET_FRAME_MS = 50;

/** How many such frames in a row show that the page has settled after the board came. */
export const SETTLED_FRAMES = 3;

/**
 * Calls `fn` once, when the board has loaded and the page has settled: `SETTLED_FRAMES`
 * frames in a row each painted with the task after it run within `QUIET_FRAME_MS` (the board's
 * follow-up work, the answers its parts asked for, is done), at the next idle moment: for work
 * the board does not need for its first frames, kept off the moment it first answers input.
 * When no frame comes at all (a hidden page) it runs after `fallbackMs`.
 */
export function afterBoardShown(
  board: { getState(): { loaded: boolean }; subscribe(listener: (s: { loaded: boolean }) => void): () => void },
  fn: () => void,
  win: IdleWindow = window,
  now: () => number = () => performance.now(),
  fallbackMs = 1000,
): void {
  const run = once(fn);
  const idle = () => {
    if (typeof win.requestIdleCallback === "function") win.requestIdleCallback(run, { timeout: 1000 });
    else win.setTimeout(run, 0);
  };
  let framed = false;
  let quietFrames = 0;
  const settle = () => {
    win.requestAnimationFrame(() => {
      framed = true;
      const posted = now();
      win.setTimeout(() => {
        quietFrames = now() - posted < QUIET_FRAME_MS ? quietFrames + 1 : 0;
        if (quietFrames >= SETTLED_FRAMES) idle();
        else settle();
      }, 0);
    });
  };
  const shown = () => {
    settle();
    win.setTimeout(() => framed || run(), fallbackMs);
  };
  if (board.getState().loaded) {
    shown();
    return;
  }
  const stop = board.subscribe((s) => {
    if (!s.loaded) return;
    stop();
    shown();
  });
}
