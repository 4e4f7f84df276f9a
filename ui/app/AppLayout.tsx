import type { CSSProperties } from "react";
import { useEffect } from "react";
import { BoardCanvas } from "../canvas/BoardCanvas";
import { drawerWidth, findTool } from "../board/features/registry";
import { Drawer } from "./Drawer";
import { useBoard, useServices, useUi } from "./servicesContext";
import { Splash } from "./Splash";
import {
  CommandBar,
  EmptyBoardPanel,
  GlobalShortcuts,
  NewConsoleDialog,
  RightRail,
  ToolRail,
  TopBar,
  UpdatePill,
} from "./slots";

function LoadErrorBanner({ error }: { error: string }) {
  return (
    <div className="board-load-error" role="alert">
      The saved board could not be read, so changes are not saved in this session: {error}
    </div>
  );
}

export function AppLayout() {
  const services = useServices();
  const { registry, ui } = services;
  const loaded = useBoard((s) => s.loaded);
  const loadError = useBoard((s) => s.loadError);
  const drawer = useUi((s) => s.drawer);

  useEffect(() => {
    if (!loaded) return;
    // The page's own splash (in index.html, shown before any script) has done its part; the
    // mark times the start-up (see the start-up benchmark).
    document.getElementById("splash")?.remove();
    performance.mark?.("corvessa:board");
    void ui.getState().detect();
    return services.startConsoleReconciler();
  }, [loaded, ui, services]);

  if (!loaded) return <Splash />;

  const width = drawerWidth(findTool(registry.tools, drawer), drawer);
  const style = { "--drawer-w": `${width}px` } as CSSProperties;
  return (
    <div className={`app${drawer !== null ? " with-drawer" : ""}`} style={style}>
      <TopBar />
      <main className="stage">
        <BoardCanvas />
        <EmptyBoardPanel />
        <ToolRail />
        <CommandBar />
        {registry.overlays.map(({ id, component: Overlay }) => (
          <Overlay key={id} />
        ))}
        <RightRail />
        <Drawer />
        {loadError !== null && <LoadErrorBanner error={loadError} />}
      </main>
      <NewConsoleDialog />
      <GlobalShortcuts />
      <UpdatePill />
      {registry.engines.map((Engine, i) => (
        <Engine key={i} />
      ))}
    </div>
  );
}
