/** Calls `fn` once the next frame has been painted; soon anyway when no frame comes (a hidden page). */
export function afterNextPaint(
  fn: () => void,
  win: Pick<Window, "requestAnimationFrame" | "setTimeout"> = window,
  fallbackMs = 100,
): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    fn();
  };
  // A frame's callbacks run just before it is painted; a task posted from one runs after.
  win.requestAnimationFrame(() => void win.setTimeout(once, 0));
  win.setTimeout(once, fallbackMs);
}

/**
 * Calls `fn` once, when the board has loaded, been painted and the page has time to spare:
 * for work the board does not need for its first frames.
 */
export function afterBoardShown(
  board: { getState(): { loaded: boolean }; subscribe(listener: (s: { loaded: boolean }) => void): () => void },
  fn: () => void,
  win: Pick<Window, "requestAnimationFrame" | "setTimeout"> & { requestIdleCallback?: (fn: () => void, opts?: { timeout: number }) => number } = window,
): void {
  const idle = () => {
    if (typeof win.requestIdleCallback === "function") win.requestIdleCallback(fn, { timeout: 1000 });
    else win.setTimeout(fn, 200);
  };
  const shown = () => afterNextPaint(() => afterNextPaint(idle, win), win);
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
