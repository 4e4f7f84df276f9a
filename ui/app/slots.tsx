// Places in the window layout whose parts are built elsewhere. Each stands
// in until its real component replaces it here.

import { useEffect } from "react";
import { onFirstUse } from "../board/features/lazy";
import { useBoard, useOnboarding, useServices, useUi } from "./servicesContext";

// The welcome and the tour show on a first start only: their code loads when they are shown.
const WelcomeDialog = onFirstUse(() => import("./welcome/WelcomeDialog").then((m) => m.WelcomeDialog));
const GuidedTour = onFirstUse(() => import("./tour/GuidedTour").then((m) => m.GuidedTour));

// The new console dialog's code loads when it first opens.
const NewConsoleForm = onFirstUse(() => import("../canvas/NewConsoleDialog").then((m) => m.NewConsoleDialog));

/** The new console dialog while it is open. */
export function NewConsoleDialog() {
  const open = useUi((s) => s.newConsoleOpen);
  return open ? <NewConsoleForm /> : null;
}

/** Loads the welcome's and the tour's code ahead (tests draw them in the render that asks). */
export async function preloadOnboardingViews(): Promise<void> {
  await Promise.all([WelcomeDialog.preload(), GuidedTour.preload()]);
}

export { TopBar } from "../canvas/TopBar";
export { ToolRail, RightRail } from "../canvas/ToolRail";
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
