// Places in the window layout whose parts are built elsewhere. Each stands
// in until its real component replaces it here.

import { useEffect } from "react";
import { useBoard, useServices } from "./servicesContext";

export { TopBar } from "../canvas/TopBar";
export { ToolRail, RightRail } from "../canvas/ToolRail";
export { NewConsoleDialog } from "../canvas/NewConsoleDialog";
export { EmptyBoardPanel } from "../canvas/EmptyBoardPanel";
export { GlobalShortcuts } from "../canvas/GlobalShortcuts";

export { CommandBar } from "../orchestration/CommandBar";

export { UpdatePill } from "./updates/UpdatePill";

/** Loads the onboarding state once the board is there; the dialog itself comes later. */
export function WelcomeMount() {
  const { onboarding } = useServices();
  const loaded = useBoard((s) => s.loaded);
  useEffect(() => {
    if (loaded) void onboarding.getState().load();
  }, [loaded, onboarding]);
  return null;
}

export function TourMount() {
  return null;
}

export { MoveToApplicationsPrompt as MovePrompt } from "./updates/MoveToApplicationsPrompt";
