// Board actions shared by the empty-board panel, the rails and the shortcuts.

import type { Services } from "../app/services";
import type { Point } from "../board/types";

/** One console of the default CLI at the given point, with the next free name and the workspace folder. */
export function openAgent(services: Pick<Services, "placement" | "ui">, center: Point): Promise<string[]> {
  return services.placement.spawnConsoles({ cliId: services.ui.getState().defaultCli, count: 1, center });
}

export interface FitOptions {
  padding: number;
  maxZoom?: number;
  duration: number;
}

/**
 * Fits the view to the shown workspace's cards. An empty workspace has
 * nothing to fit, and the canvas library would hold such a request until
 * cards appear (in whichever workspace is shown by then), so none is made.
 */
export function fitShown(board: Services["board"], fitView: (opts: FitOptions) => unknown, opts: FitOptions): void {
  if ((board.getState().ws()?.nodes.length ?? 0) === 0) return;
  void fitView(opts);
}

export const DELAYED_FIT_MS = 120;

/** Fits the view a moment after a batch of new cards, once they have been measured. */
export function delayedFit(clock: Services["clock"], fitView: (opts: FitOptions) => unknown): void {
  clock.setTimeout(() => {
    void fitView({ padding: 0.15, maxZoom: 1, duration: 500 });
  }, DELAYED_FIT_MS);
}

/** The folder the user picked, or null when the picker was cancelled or failed. */
export async function pickFolder(fs: Pick<Services["ipc"]["fs"], "pickFolder">): Promise<string | null> {
  try {
    return (await fs.pickFolder()) || null;
  } catch {
    return null;
  }
}
