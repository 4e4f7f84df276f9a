// The interface's one command and event client. It follows whichever bridge
// is current: the injected native one, or a fake that a test installs.

import { bridgeFromWindow, missingBridge, type Bridge } from "./bridge";
import { createIpcClient } from "./client";

export type { Bridge, EventEnvelope, InvokeArgs, InvokeOptions } from "./bridge";
export { NO_BRIDGE_ERROR } from "./bridge";
export { createIpcClient } from "./client";
export type { IpcClient, StreamHandle, StreamOptions, Unlisten, EventHandler } from "./client";
export * from "./types";

const nativeBridge = bridgeFromWindow(typeof window === "undefined" ? undefined : window);
let current: Bridge = nativeBridge ?? missingBridge();

/** True when the page runs inside the application window. */
export function hasNativeBridge(): boolean {
  return nativeBridge !== null;
}

/** Installs another bridge (a test's fake) and answers the previous one. */
export function setBridge(bridge: Bridge): Bridge {
  const previous = current;
  current = bridge;
  return previous;
}

export function currentBridge(): Bridge {
  return current;
}

const delegating: Bridge = {
  invoke: (cmd, args, options) => current.invoke(cmd, args, options),
  transformCallback: (fn, once) => current.transformCallback(fn, once),
  unregisterCallback: (id) => current.unregisterCallback(id),
  unregisterListener: (event, eventId) => current.unregisterListener(event, eventId),
};

export const ipc = createIpcClient(delegating);
