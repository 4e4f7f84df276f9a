// Services for component tests: real stores over a fake bridge and a manual clock.

import { createIpcClient } from "../ipc/client";
import { FakeBridge } from "../ipc/fakeBridge";
import { createServices } from "../services";
import { ManualClock, sequentialIds } from "./manualClock";
import type { KeyValueStorage } from "../../board/uiStore";

export function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (k) => (k in data ? data[k]! : null),
    setItem: (k, v) => {
      data[k] = v;
    },
  };
}

export function testServices(opts: { storage?: KeyValueStorage } = {}) {
  const clock = new ManualClock();
  const bridge = new FakeBridge(() => clock.now());
  const ipc = createIpcClient(bridge);
  const services = createServices({
    ipc,
    clock,
    newId: sequentialIds("t"),
    storage: opts.storage ?? memoryStorage(),
    logger: { warn: () => {}, error: () => {} },
  });
  return { clock, bridge, services };
}
