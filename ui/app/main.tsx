import "@xyflow/react/dist/style.css";
import "./theme.css";
import "./fonts.css";
import "./app.css";
import "../board/board.css";
import "../canvas/canvas.css";
import "../canvas/chrome.css";

import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { systemClock } from "./clock";
import { installErrorHandlers } from "./fatalError";
import { ipc } from "./ipc";
import { AppRoot, loadBoard } from "./AppRoot";
import { onBeforeClose } from "./closing";
import { browserStorage, createServices } from "./services";
import { ServicesProvider } from "./servicesContext";
import { newId } from "../board/ids";
import { createDrawingLayer } from "../board/studio/drawing/layer";
import type { TerminalFactory } from "../terminals/emulator";
import { afterBoardShown } from "./firstPaint";

// The interface's modules have all run (the start-up benchmark's timeline shows it).
performance.mark?.("corvessa:modules");

// First, so that a fault while the services are made (two modules claiming one card type) is shown.
installErrorHandlers(window);

// The terminal emulator is the largest library the board uses: it loads when a console first
// needs it, else once the board is shown and the page is idle, so that it is there when the
// first console opens.
let xterm: Promise<TerminalFactory> | undefined;
const createTerminal = { load: () => (xterm ??= import("../terminals/xterm").then((m) => m.createXterm)) };

const services = createServices({ ipc, clock: systemClock, newId, storage: browserStorage(), createTerminal, drawing: createDrawingLayer() });

performance.mark?.("corvessa:services");

// The saved board is asked for now, so that its answer is on its way while the first render runs.
void loadBoard(services.board, services.ipc);

afterBoardShown(services.board, () => void createTerminal.load().catch(() => {}));

// A change made just before the page goes away is sent at once; a closing window waits for it.
window.addEventListener("pagehide", () => void services.board.getState().flushPendingSave());
onBeforeClose(() => services.board.getState().flushPendingSave());

// The first render (the splash) is made at once, in this task: the board's answers, however
// soon they come, are drawn after it.
const root = document.getElementById("root");
if (root) {
  const reactRoot = createRoot(root);
  flushSync(() =>
    reactRoot.render(
      <StrictMode>
        <ServicesProvider services={services}>
          <AppRoot />
        </ServicesProvider>
      </StrictMode>,
    ),
  );
  performance.mark?.("corvessa:first-render");
}
