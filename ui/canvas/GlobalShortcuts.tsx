// The window-wide shortcuts. They listen in the capture phase so that they
// come before any other key handling, also while a terminal or a field has
// the focus; each key they take is kept from the web view (its own zoom) and
// from the terminal.

import { useReactFlow } from "@xyflow/react";
import { useEffect } from "react";
import { useServices } from "../app/servicesContext";
import { fitShown, openAgent } from "./actions";
import { shortcutAction } from "./shortcuts";
import { useViewportCenter } from "./viewport";

export function GlobalShortcuts() {
  const services = useServices();
  const { board, ui, commandBar } = services;
  const rf = useReactFlow();
  const center = useViewportCenter();

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = shortcutAction(e);
      if (!action) return;
      switch (action.kind) {
        case "zoomIn":
          void rf.zoomIn({ duration: 150 });
          break;
        case "zoomOut":
          void rf.zoomOut({ duration: 150 });
          break;
        case "fit":
          fitShown(board, rf.fitView, { padding: 0.15, duration: 300 });
          break;
        case "openAgent":
          // Holding the keys down starts one agent, not one per repeat.
          if (!e.repeat) void openAgent(services, center());
          break;
        case "newConsoleDialog":
          ui.getState().setNewConsoleOpen(true);
          break;
        case "commandBar":
          commandBar.getState().focus();
          break;
        case "workspace": {
          const ws = board.getState().workspaces[action.index];
          if (!ws) return;
          board.getState().setActive(ws.id);
          break;
        }
      }
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [services, board, ui, commandBar, rf, center]);

  // Control with the wheel or a pinch never zooms the page itself; over the
  // canvas the board's own wheel rule has already taken it.
  useEffect(() => {
    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey) e.preventDefault();
    };
    const onGesture = (e: Event) => e.preventDefault();
    window.addEventListener("wheel", onWheel, { passive: false });
    window.addEventListener("gesturestart", onGesture);
    window.addEventListener("gesturechange", onGesture);
    return () => {
      window.removeEventListener("wheel", onWheel);
      window.removeEventListener("gesturestart", onGesture);
      window.removeEventListener("gesturechange", onGesture);
    };
  }, []);

  return null;
}
