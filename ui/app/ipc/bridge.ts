// The one object through which the interface reaches the native side.
//
// The native window injects two globals into our own page at document start:
//   window.__CORVESSA_INTERNALS__              invoke, callback registry
//   window.__CORVESSA_EVENT_PLUGIN_INTERNALS__ local listener registry
// Everything else in the interface goes through `IpcClient` (client.ts),
// which talks to a `Bridge` only, so tests can swap in a recording fake.

import { takeEarly } from "./early";

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** What the native side hands to an event callback. */
export interface EventEnvelope<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface Bridge {
  /** Resolves with the command's JSON result, rejects with its error text. */
  invoke(cmd: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  /**
   * Registers a page function under a numeric id the native side can call.
   * The function's return value (possibly a promise) is awaited by the
   * delivery, which is how event producers are held back.
   */
  transformCallback(fn: (arg: never) => unknown, once?: boolean): number;
  unregisterCallback(id: number): void;
  /** Drops a listener from the page's local registry (no further deliveries). */
  unregisterListener(event: string, eventId: number): void;
}

interface InjectedInternals {
  invoke(cmd: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (arg: never) => unknown, once?: boolean): number;
  unregisterCallback(id: number): void;
}

interface InjectedEventInternals {
  unregisterListener(event: string, eventId: number): void;
}

interface BridgeWindow {
  __CORVESSA_INTERNALS__?: InjectedInternals;
  __CORVESSA_EVENT_PLUGIN_INTERNALS__?: InjectedEventInternals;
}

/** The real bridge over the injected globals, or null when they are absent. */
export function bridgeFromWindow(win: object | undefined): Bridge | null {
  const w = win as BridgeWindow | undefined;
  const core = w?.__CORVESSA_INTERNALS__;
  if (!core || typeof core.invoke !== "function") return null;
  return {
    // A request the page's first script sent ahead takes its answer (see early.ts).
    invoke: (cmd, args, options) => (options === undefined ? takeEarly(cmd, args) : undefined) ?? core.invoke(cmd, args, options),
    transformCallback: (fn, once) => core.transformCallback(fn, once),
    unregisterCallback: (id) => core.unregisterCallback(id),
    unregisterListener: (event, eventId) => {
      w?.__CORVESSA_EVENT_PLUGIN_INTERNALS__?.unregisterListener(event, eventId);
    },
  };
}

export const NO_BRIDGE_ERROR = "the native side is not available";

/**
 * Stand-in used when the page runs outside the application (for example in
 * a plain browser against the dev server): every command rejects.
 */
export function missingBridge(): Bridge {
  let next = 1;
  const callbacks = new Map<number, unknown>();
  return {
    invoke: () => Promise.reject(NO_BRIDGE_ERROR),
    transformCallback: (fn) => {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id) => {
      callbacks.delete(id);
    },
    unregisterListener: () => {},
  };
}
