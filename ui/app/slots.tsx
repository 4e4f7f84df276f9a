// Places in the window layout whose parts are built elsewhere. Each stands
// in until its real component replaces it here.

import { useEffect } from "react";
import { useBoard, useOnboarding, useServices } from "./servicesContext";
import { GuidedTour } from "./tour/GuidedTour";
import { WelcomeDialog } from "./welcome/WelcomeDialog";

export { TopBar } from "../canvas/TopBar";
export { ToolRail, RightRail } from "../canvas/ToolRail";
export { NewConsoleDialog } from "../canvas/NewConsoleDialog";
export { EmptyBoardPanel } from "../canvas/EmptyBoardPanel";
export { GlobalShortcuts } from "../canvas/GlobalShortcuts";

export { CommandBar } from "../orchestration/CommandBar";

export { UpdatePill } from "./updates/UpdatePill";

/** Loads the onboarding state once the board is there, and shows the welcome until it is done. */
export function WelcomeMount() {
  const { onboarding } = useServices();
  const loaded = useBoard((s) => s.loaded);
  const onboardingLoaded = useOnboarding((s) => s.loaded);
  const welcomeDone = useOnboarding((s) => s.state.welcomeDone);
  useEffect(() => {
    if (loaded) void onboarding.getState().load();
  }, [loaded, onboarding]);
  return loaded && onboardingLoaded && !welcomeDone ? <WelcomeDialog /> : null;
}

/** The tour while it runs; one fixed key, so that every start begins afresh at its first step. */
export function TourMount() {
  const active = useOnboarding((s) => s.tourActive && s.state.welcomeDone);
  return active ? <GuidedTour key="tour" /> : null;
}

export { MoveToApplicationsPrompt as MovePrompt } from "./updates/MoveToApplicationsPrompt";
