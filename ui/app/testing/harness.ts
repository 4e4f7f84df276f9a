// Shared set-up for store tests: a fake bridge on a manual clock.

import { createIpcClient } from "../ipc/client";
import { FakeBridge } from "../ipc/fakeBridge";
import { ManualClock, sequentialIds } from "./manualClock";
import { createBoardStore } from "../../board/boardStore";
import { emptyWorkspace } from "../../board/document";
import type { Console, Workspace } from "../../board/types";

export function boardHarness() {
  const clock = new ManualClock();
  const bridge = new FakeBridge(() => clock.now());
  const ipc = createIpcClient(bridge);
  const logger = { warn: () => {}, error: () => {} };
  const board = createBoardStore({ ipc, clock, newId: sequentialIds("n"), logger });
  return { clock, bridge, ipc, board, logger };
}

/** A loaded board showing one workspace (with whatever fields are given). */
export function seedBoard(board: ReturnType<typeof createBoardStore>, ws: Partial<Workspace> = {}): Workspace {
  const workspace: Workspace = { ...emptyWorkspace("ws000001", "Workspace 1", "/home/ada/project"), ...ws };
  board.setState({ loaded: true, workspaces: [workspace], activeId: workspace.id, homeDir: "/home/ada" });
  return workspace;
}

/** Deep copy with every object's keys sorted, as the native state store writes them. */
export function sortedRoundTrip<T>(value: T): T {
  const sortKeys = (v: unknown): unknown => {
    if (Array.isArray(v)) return v.map(sortKeys);
    if (v && typeof v === "object") {
      const out: Record<string, unknown> = {};
      for (const k of Object.keys(v).sort()) out[k] = sortKeys((v as Record<string, unknown>)[k]);
      return out;
    }
    return v;
  };
  return sortKeys(JSON.parse(JSON.stringify(value))) as T;
}

/** A console record with plain defaults. */
export function consoleFixture(id: string, extra: Partial<Console> = {}): Console {
  return { id, name: id, cliId: "claude", command: "claude", args: [], cwd: "/p", status: "resting", ...extra };
}
