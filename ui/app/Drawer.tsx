import { useServices, useUi } from "./servicesContext";
import { findTool, SETTINGS_DRAWER } from "../board/features/registry";
import { lazyView } from "../board/features/lazy";

const SettingsPanel = lazyView(() => import("./settings/SettingsPanel").then((m) => m.SettingsPanel));

/** The panel at the right of the stage: the settings, or the open tool's panel. */
export function Drawer() {
  const { registry, ui } = useServices();
  const drawer = useUi((s) => s.drawer);
  if (drawer === null) return null;
  const onClose = () => ui.getState().openDrawer(null);
  let content;
  if (drawer === SETTINGS_DRAWER) content = <SettingsPanel onClose={onClose} />;
  else {
    const Panel = findTool(registry.tools, drawer)?.panel;
    if (!Panel) return null;
    content = <Panel onClose={onClose} />;
  }
  return (
    <aside className="drawer panel" key={drawer}>
      {content}
    </aside>
  );
}
