// Everything the interface shares, made once at start and handed down
// through context. Tests build their own from fakes.

import type { Clock } from "./clock";
import type { IpcClient } from "./ipc/client";
import { createOnboardingStore, type OnboardingStore } from "./onboarding";
import { createBoardStore, type BoardStore } from "../board/boardStore";
import { createTerminalServices, type TerminalServices } from "../terminals";
import type { TerminalSource } from "../terminals/emulator";
import { mergeModules } from "../board/features/registry";
import { addStudioNode } from "../board/features/studioNodes";
import type { FeatureModule, FeatureRegistry, ModuleDeps } from "../board/features/types";
import { createDrawingModule } from "../board/studio/drawingModule";
import { createStudioModule } from "../board/studio/module";
import { createFilesModule } from "../files/module";
import { createGitModule } from "../git/module";
import { createTicketsModule } from "../tickets/module";
import { createUsageModule } from "../usage/module";
import { createTerminalsModule } from "../terminals/module";
import type { IdSource } from "../board/ids";
import { createPlacement, type Placement } from "../board/placement";
import type { NodeData } from "../board/types";
import { createUiStore, type KeyValueStorage, type UiStore } from "../board/uiStore";
import { createOrchestrationModule } from "../orchestration/module";
import { createCommandBarStore, type CommandBarStore } from "../orchestration/commandBarStore";
import { createHudStore, type HudStore } from "../orchestration/hud";
import { createPlanner, type Planner } from "../orchestration/planner";
import { createVoiceStore, type VoiceStore } from "../orchestration/voice";
import { createWiringStore, type WiringStore } from "../orchestration/wiring";
import { inertDrawingLayer, type DrawingLayer } from "../canvas/drawingLayer";

export interface ServiceDeps {
  ipc: IpcClient;
  clock: Clock;
  /** Makes each console's terminal emulator (xterm.js in the page, which may still be loading). */
  createTerminal: TerminalSource;
  newId: IdSource;
  storage: KeyValueStorage | null;
  logger?: Pick<typeof console, "warn" | "error">;
  /** The drawing tools' part in the canvas; inert when not given. */
  drawing?: DrawingLayer;
}

export interface Services {
  ipc: IpcClient;
  clock: Clock;
  newId: IdSource;
  board: BoardStore;
  ui: UiStore;
  onboarding: OnboardingStore;
  placement: Placement;
  registry: FeatureRegistry;
  wiring: WiringStore;
  commandBar: CommandBarStore;
  hud: HudStore;
  voice: VoiceStore;
  planner: Planner;
  drawing: DrawingLayer;
  addStudioNode(type: string, data?: NodeData): string;
  /** Starts following the board with one terminal per console; answers the function that stops it. */
  startConsoleReconciler(): () => void;
  terminals: TerminalServices["terminals"];
  pendingResume: TerminalServices["pendingResume"];
  consoleOutput: TerminalServices["consoleOutput"];
  needsYou: TerminalServices["needsYou"];
}

export type { ModuleDeps } from "../board/features/types";

/** The feature modules, merged in this order (engines and command handlers run in it). */
export function featureModules(deps: ModuleDeps): FeatureModule[] {
  return [
    createTerminalsModule(),
    createOrchestrationModule(deps),
    createFilesModule(),
    createGitModule(),
    createStudioModule(),
    createTicketsModule(deps),
    createUsageModule(deps),
    createDrawingModule(),
  ];
}

export function createServices(deps: ServiceDeps): Services {
  const { ipc, clock, newId } = deps;
  const logger = deps.logger ?? console;
  const board = createBoardStore({ ipc, clock, newId, logger });
  const placement = createPlacement({ board, git: ipc.git, logger });
  // The cards' sizes and default data come from the registry, which is made just below.
  let registry: FeatureRegistry | undefined;
  const addNode = (type: string, data?: NodeData) => addStudioNode(board, registry?.cards ?? {}, type, data);
  const wiring = createWiringStore();
  // The settings drawer belongs to the interface store, made once the tools are known.
  let ui: UiStore | undefined;
  const hud = createHudStore({ clock, openSettings: () => ui?.getState().openSettings() });
  const voice = createVoiceStore({ storage: deps.storage, clock });
  const planner = createPlanner({
    board,
    hud,
    voice,
    llm: ipc.llm,
    pty: ipc.pty,
    speak: ipc.speakText,
    clock,
    layoutTeams: placement.fitTeamFrames,
  });
  const commandBar = createCommandBarStore({ board, handlers: () => registry?.commandHandlers ?? [], logger });
  const moduleDeps: ModuleDeps = { ipc, clock, board, wiring, commandBar, hud, voice, planner, newId, addStudioNode: addNode };
  registry = mergeModules(featureModules(moduleDeps), { addCard: (type) => void addNode(type) });
  const tools = registry.tools;
  ui = createUiStore({ cli: ipc.cli, storage: deps.storage, tools: () => tools });
  const onboarding = createOnboardingStore({ state: ipc.state, board, logger });
  const sessions = createTerminalServices({ ipc, board, clock, logger, createTerminal: deps.createTerminal });
  return {
    ipc,
    clock,
    newId,
    board,
    ui,
    onboarding,
    placement,
    registry,
    wiring,
    commandBar,
    hud,
    voice,
    planner,
    drawing: deps.drawing ?? inertDrawingLayer,
    addStudioNode: addNode,
    startConsoleReconciler: sessions.startConsoleReconciler,
    terminals: sessions.terminals,
    pendingResume: sessions.pendingResume,
    consoleOutput: sessions.consoleOutput,
    needsYou: sessions.needsYou,
  };
}

/** The page's local storage, or nothing where it cannot be reached. */
export function browserStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}
