// A part of the interface that waits for the first frame of another: kept apart from
// firstPaint.ts, which the page's small first script uses and which must not bring React.

import { useEffect, useState } from "react";
import { afterNextPaint } from "./firstPaint";

/**
 * False until `ready` has held through one painted frame, then true. For the parts of a view
 * that its first frames can do without. (Not a transition: a page busy with updates of higher
 * priority, a restored board's consoles among them, could hold a transition back for long.)
 */
export function useAfterFirstFrame(ready: boolean, win: Pick<Window, "requestAnimationFrame" | "setTimeout"> = window): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!ready || shown) return;
    let live = true;
    afterNextPaint(() => live && setShown(true), win);
    return () => {
      live = false;
    };
  }, [ready, shown, win]);
  return ready && shown;
}
