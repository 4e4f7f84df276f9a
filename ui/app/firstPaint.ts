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
