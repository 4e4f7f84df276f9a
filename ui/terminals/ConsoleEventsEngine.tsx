// Invisible: publishes every console's output to the fan-out and raises the
// needs-you alert, for as long as it is mounted.

import { useEffect } from "react";
import { useServices } from "../app/servicesContext";
import { watchNeedsYou } from "./needsYou";

export function ConsoleEventsEngine() {
  const { ipc, board, consoleOutput, needsYou } = useServices();
  useEffect(() => {
    needsYou.askPermissionOnce();
    let ended = false;
    let unlisten: (() => Promise<void>) | null = null;
    ipc
      .onPtyOutput((p) => {
        consoleOutput.publish(p.id, p.data);
      })
      .then((un) => {
        if (ended) void un().catch(() => {});
        else unlisten = un;
      })
      .catch((err) => console.warn("console output subscription failed", err));
    const stopWatching = watchNeedsYou(board, needsYou.raise);
    return () => {
      ended = true;
      stopWatching();
      unlisten?.().catch(() => {});
    };
  }, [ipc, board, consoleOutput, needsYou]);
  return null;
}
