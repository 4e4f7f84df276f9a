// A part of the interface that waits for the first frame of another: kept apart from
// firstPaint.ts, which the page's small first script uses and which must not bring React.

import { startTransition, useEffect, useState } from "react";
import { afterNextPaint } from "./firstPaint";

/**
 * False until `ready` has held through one painted frame, then true (set as a transition, so
 * that what it brings renders in slices between the page's other tasks). For the parts of a
 * view that its first frames can do without.
 */
export function useAfterFirstFrame(ready: boolean, win: Pick<Window, "requestAnimationFrame" | "setTimeout"> = window): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!ready || shown) return;
    let live = true;
    afterNextPaint(() => live && startTransition(() => setShown(true)), win);
    return () => {
      live = false;
    };
  }, [ready, shown, win]);
  return ready && shown;
}
