import { ReactFlowProvider } from "@xyflow/react";
import { useEffect } from "react";
import type { BoardStore } from "../board/boardStore";
import { AppLayout } from "./AppLayout";
import type { IpcClient } from "./ipc/client";
import { useServices } from "./servicesContext";
import { MovePrompt, TourMount, WelcomeMount } from "./slots";

const loads = new WeakMap<BoardStore, Promise<void>>();

/**
 * Loads the saved board into its store, once however often it is asked: the page asks as
 * soon as its services exist (so the answer is on its way while the splash is drawn), the
 * root again when it mounts. The home folder and the board are asked for together. A failure
 * reaches the page's error box.
 */
export function loadBoard(board: BoardStore, ipc: Pick<IpcClient, "fs">): Promise<void> {
  let load = loads.get(board);
  if (!load) {
    load = (async () => {
      if (board.getState().loaded) return;
      const home = ipc.fs.homeDir().catch(() => "~");
      try {
        await board.getState().init(home);
      } catch (err) {
        console.error("init failed", err);
        throw err;
      }
    })();
    loads.set(board, load);
  }
  return load;
}

/** Starts the board load once, however often the root mounts. */
export function AppRoot() {
  const { board, ipc } = useServices();

  useEffect(() => {
    void loadBoard(board, ipc);
  }, [board, ipc]);

  return (
    <ReactFlowProvider>
      <AppLayout />
      <WelcomeMount />
      <TourMount />
      <MovePrompt />
    </ReactFlowProvider>
  );
}
