import { ReactFlowProvider } from "@xyflow/react";
import { useEffect } from "react";
import { AppLayout } from "./AppLayout";
import { useServices } from "./servicesContext";
import { MovePrompt, TourMount, WelcomeMount } from "./slots";

/** Starts the board load once, however often the root mounts. */
export function AppRoot() {
  const { board, ipc } = useServices();

  useEffect(() => {
    if (board.getState().loaded) return;
    let cancelled = false;
    void (async () => {
      let home: string;
      try {
        home = await ipc.fs.homeDir();
      } catch {
        home = "~";
      }
      if (cancelled || board.getState().loaded) return;
      try {
        await board.getState().init(home);
      } catch (err) {
        console.error("init failed", err);
        throw err;
      }
    })();
    return () => {
      cancelled = true;
    };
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
