// Keeps one terminal per console of the board: starts the consoles it has
// not seen and disposes of those that left the board.

import type { BoardState, BoardStore } from "../board/boardStore";
import type { Console } from "../board/types";
import type { TerminalManager } from "./terminalManager";

export function startConsoleReconciler(
  board: BoardStore,
  manager: Pick<TerminalManager, "ensureStarted" | "dispose">,
  logger: Pick<typeof console, "warn"> = console,
): () => void {
  const seen = new Set<string>();
  let firstPass = true;

  const run = (state: BoardState): void => {
    if (!state.loaded) return;
    const present = new Set<string>();
    const fresh: Console[] = [];
    for (const w of state.workspaces) {
      for (const c of Object.values(w.consoles)) {
        present.add(c.id);
        if (seen.has(c.id)) continue;
        seen.add(c.id);
        fresh.push(c);
      }
    }
    const offerResume = firstPass;
    firstPass = false;
    for (const id of [...seen]) {
      if (present.has(id)) continue;
      seen.delete(id);
      manager.dispose(id);
    }
    // Starting changes the board, which runs this again: everything above is settled by then.
    for (const c of fresh) {
      manager.ensureStarted(c, { offerResume }).catch((err) => logger.warn(`start of ${c.id} failed`, err));
    }
  };

  const unsubscribe = board.subscribe(run);
  run(board.getState());
  return unsubscribe;
}
