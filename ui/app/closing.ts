// Work the page must finish before its window closes: the window layer fires
// "corvessa:before-close" and waits (a short while at most) for the promises
// the listeners hand to `event.detail.waitUntil`.

export const BEFORE_CLOSE_EVENT = "corvessa:before-close";

interface CloseDetail {
  waitUntil?: (p: Promise<unknown>) => void;
}

/** Runs `task` when the window is about to close, the window waiting for it; returns the unsubscribe. */
export function onBeforeClose(task: () => unknown, target: EventTarget = window): () => void {
  const listener = (e: Event) => {
    let done: Promise<unknown>;
    try {
      done = Promise.resolve(task());
    } catch (err) {
      done = Promise.reject(err);
    }
    const detail = (e as CustomEvent<CloseDetail | null>).detail;
    // A failed task must not keep the window open, nor surface as unhandled.
    const settled = done.catch(() => undefined);
    if (detail && typeof detail.waitUntil === "function") detail.waitUntil(settled);
  };
  target.addEventListener(BEFORE_CLOSE_EVENT, listener);
  return () => target.removeEventListener(BEFORE_CLOSE_EVENT, listener);
}
