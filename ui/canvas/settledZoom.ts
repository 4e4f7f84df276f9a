// Things kept at one size on screen (a card's resize grips) follow the zoom
// only once it has settled: while the view zooms nobody grabs a grip, and
// following every frame would restyle the cards frame by frame.

import type { Clock, TimerHandle } from "../app/clock";

export const ZOOM_SETTLE_MS = 120;

/** The grips' scale at a zoom: their size in board units that keeps them one size on screen (never smaller). */
export function gripScale(zoom: number): number {
  return Math.max(1 / zoom, 1);
}

/**
 * Feeds `apply` the zoom: the first one at once, later ones when no other
 * has come for `delayMs`. A pan (the same zoom again) changes nothing.
 */
export function followSettledZoom(clock: Clock, delayMs: number, apply: (zoom: number) => void) {
  let applied: number | null = null;
  let latest: number | null = null;
  let timer: TimerHandle | null = null;
  return {
    zoom(z: number): void {
      if (applied === null) {
        applied = latest = z;
        apply(z);
        return;
      }
      if (z === latest) return;
      latest = z;
      if (timer !== null) clock.clearTimeout(timer);
      timer = clock.setTimeout(() => {
        timer = null;
        if (latest !== null && latest !== applied) {
          applied = latest;
          apply(latest);
        }
      }, delayMs);
    },
    dispose(): void {
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
    },
  };
}
