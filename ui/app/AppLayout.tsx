import type { CSSProperties } from "react";
import { startTransition, useEffect, useState } from "react";
import { BoardCanvas } from "../canvas/BoardCanvas";
import { drawerWidth, findTool } from "../board/features/registry";
import { Drawer } from "./Drawer";
import { afterNextPaint } from "./firstPaint";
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

/**
 * Whether the window's chrome is drawn: from the frame after the board's first on. The board
 * comes first, alone with what has no shape (engines, shortcuts, the drawer and dialogs while
 * closed), so that its first frame costs the page as little as it can and the board answers
 * input at once; the top bar, the rails, the command bar and the empty board's panel follow in
 * a transition, which the page renders in short slices between the events it answers.
 */
function useChrome(loaded: boolean): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!loaded || shown) return;
    let live = true;
    afterNextPaint(() => live && startTransition(() => setShown(true)));
    return () => {
      live = false;
    };
  }, [loaded, shown]);
  return shown;
}

export function AppLayout() {
  const services = useServices();
  const { registry, ui } = services;
  const loaded = useBoard((s) => s.loaded);
  const loadError = useBoard((s) => s.loadError);
  const drawer = useUi((s) => s.drawer);
  const chrome = useChrome(loaded);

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
    <div className={`app${drawer !== null ? " with-drawer" : ""}`} style={style} data-chrome={chrome ? "shown" : undefined}>
      {/* Until the top bar comes its place is held, so that the board keeps its size. */}
      {chrome ? <TopBar /> : <header className="topbar" />}
      <main className="stage">
        <BoardCanvas />
        {chrome && <EmptyBoardPanel />}
        {chrome && <ToolRail />}
        {chrome && <CommandBar />}
        {registry.overlays.map(({ id, component: Overlay }) => (
          <Overlay key={id} />
        ))}
        {chrome && <RightRail />}
        <Drawer />
        {loadError !== null && <LoadErrorBanner error={loadError} />}
      </main>
      <NewConsoleDialog />
      <GlobalShortcuts />
      {chrome && <UpdatePill />}
      {registry.engines.map((Engine, i) => (
        <Engine key={i} />
      ))}
    </div>
  );
}
