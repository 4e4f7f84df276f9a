// The page's first script, kept small: the splash (drawn by the page itself, before any
// script) reaches the screen first, and only then is the interface run. Its files are already
// on their way: the page asks for them in its head (see build/preloadFirst.ts).

import { showFatalError } from "./fatalError";
import { afterFirstPaint } from "./firstPaint";

performance.mark?.("corvessa:boot");

afterFirstPaint(() => {
  performance.mark?.("corvessa:import");
  import("./main").catch((err: unknown) => {
    showFatalError(`The interface could not be loaded: ${err instanceof Error ? err.message : String(err)}`);
  });
});
