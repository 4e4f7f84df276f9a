// The terminals' part of the interface's shared services.

import type { Clock } from "../app/clock";
import type { IpcClient } from "../app/ipc/client";
import type { BoardStore } from "../board/boardStore";
import { createConsoleOutput, type ConsoleOutput } from "./consoleOutput";
import type { TerminalSource } from "./emulator";
import { createNeedsYouAlert, type NeedsYouAlert, type NeedsYouDeps } from "./needsYou";
import { createPendingResumeStore, type PendingResumeStore } from "./pendingResume";
import { startConsoleReconciler } from "./reconciler";
import { createTerminalManager, type TerminalManager } from "./terminalManager";

export interface TerminalServices {
  terminals: TerminalManager;
  pendingResume: PendingResumeStore;
  consoleOutput: ConsoleOutput;
  needsYou: NeedsYouAlert;
  startConsoleReconciler(): () => void;
}

export interface TerminalServiceDeps {
  ipc: IpcClient;
  board: BoardStore;
  clock: Clock;
  createTerminal: TerminalSource;
  alert?: NeedsYouDeps;
  logger?: Pick<typeof console, "warn" | "error">;
}

export function createTerminalServices(deps: TerminalServiceDeps): TerminalServices {
  const { ipc, board, clock, createTerminal } = deps;
  const logger = deps.logger ?? console;
  const pendingResume = createPendingResumeStore();
  const terminals = createTerminalManager({ ipc, board, pendingResume, clock, createTerminal, logger });
  return {
    terminals,
    pendingResume,
    consoleOutput: createConsoleOutput({ clock, logger }),
    needsYou: createNeedsYouAlert(deps.alert),
    startConsoleReconciler: () => startConsoleReconciler(board, terminals, logger),
  };
}

export type { TerminalManager } from "./terminalManager";
export type { ConsoleOutput } from "./consoleOutput";
export { statusLabels, statusLabel } from "./status";
