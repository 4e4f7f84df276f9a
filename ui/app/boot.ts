// The page's first script, kept small: the splash (drawn by the page itself, before any
// script) reaches the screen first, and only then is the interface run. Its files are already
// on their way: the page asks for them in its head (see build/preloadFirst.ts).

import { showFatalError } from "./fatalError";
import { afterFirstPaint } from "./firstPaint";
import { bridgeFromWindow } from "./ipc/bridge";
import { askEarly } from "./ipc/early";

performance.mark?.("corvessa:boot");

// The saved board and the home folder are asked for now, so that the answers are on their way
// while the interface's code runs.
const bridge = bridgeFromWindow(window);
if (bridge) askEarly((cmd, args) => bridge.invoke(cmd, args));

afterFirstPaint(() => {
  performance.mark?.("corvessa:import");
  import("./main").catch((err: unknown) => {
    showFatalError(`The interface could not be loaded: ${err instanceof Error ? err.message : String(err)}`);
  });
});
