// Places in the window layout whose parts are built elsewhere. Each stands
// in until its real component replaces it here.

import { useEffect } from "react";
import { useBoard, useServices, useUi } from "./servicesContext";
import { SETTINGS_DRAWER } from "../board/features/registry";

/** The top bar: logo, widgets and the way to the settings. */
export function TopBar() {
  const { registry, ui } = useServices();
  const name = useBoard((s) => s.ws()?.name ?? "");
  const drawer = useUi((s) => s.drawer);
  return (
    <header className="topbar">
      <div className="logo">
        <span className="logo-dot" />
        <span>Corvessa</span>
      </div>
      <span className="topbar-ws">{name}</span>
      <div className="topbar-right">
        {registry.topBarWidgets.map((W, i) => (
          <W key={i} />
        ))}
        <button
          type="button"
          className="topbar-btn"
          onClick={() => ui.getState().openDrawer(drawer === SETTINGS_DRAWER ? null : SETTINGS_DRAWER)}
        >
          Settings
        </button>
      </div>
    </header>
  );
}

export function EmptyBoardPanel() {
  const { onboarding } = useServices();
  useEffect(() => {
    void onboarding.getState().load();
  }, [onboarding]);
  return null;
}

export function ToolRail() {
  return null;
}

export function CommandBar() {
  return null;
}

export function RightRail() {
  return null;
}

export function NewConsoleDialog() {
  return null;
}

export function GlobalShortcuts() {
  return null;
}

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
