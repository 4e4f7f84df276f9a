// The orchestration feature module: orchestrator, memory and generated
// document cards, the wire edge, the orchestrator, Mission Map, loops,
// handoff, memory, skills and document tools, the status counters, the
// orchestration overlays (the HUD, the dictation card and the Mission Map),
// the engines (loops, handoff ticker, dictation hotkey, task tracker) and the
// command handler.

import { ArrowLeftRight, Bot, Brain, FileText, Map as MapIcon, Repeat, Sparkles, Zap } from "lucide-react";
import { shownWorkspace } from "../board/boardStore";
import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule, ModuleDeps } from "../board/features/types";
import { lazyView, onFirstUse } from "../board/features/lazy";
import { OrchestratorHudView } from "./HudView";
import { useServices } from "../app/servicesContext";
import { createLoopsEngine, type LoopsEngine } from "./loops";
import { useEffect, useState, type ComponentType } from "react";
import { useStore } from "zustand";
import { ensureOrchestrator } from "./orchestrator";
import { OrchestratorNode } from "./OrchestratorNode";
import { createMissionMapStore, type MissionMapStore } from "./fleet";
import { makeFleetCounters } from "./FleetCounters";
import { WireEdge } from "./WireEdge";
import { VoiceHotkey, VoiceOverlay } from "./VoiceViews";
import { createMemoryModel } from "./memory/model";
import { createHandoffQueue, type HandoffQueue } from "./handoff";
import { TaskTracker } from "./taskTracker";

/** Runs the loops engine over every console's output for as long as it is mounted. */
function makeLoopsEngineView(engine: LoopsEngine) {
  return function LoopsEngineView() {
    const { consoleOutput } = useServices();
    useEffect(() => engine.attach(consoleOutput), [consoleOutput]);
    return null;
  };
}

/** Runs the handoff queue's wait check for as long as it is mounted. */
function makeHandoffTicker(queue: HandoffQueue) {
  return function HandoffTicker() {
    useEffect(() => queue.getState().startTicker(), []);
    return null;
  };
}

/** The module's engines, mounted once by the application root for the page's life. */
function makeOrchestrationEngines(engine: LoopsEngine, HandoffTicker: ComponentType) {
  const LoopsEngineView = makeLoopsEngineView(engine);
  return function OrchestrationEngines() {
    return (
      <>
        <LoopsEngineView />
        <HandoffTicker />
        <VoiceHotkey />
        <TaskTracker />
      </>
    );
  };
}

// Views whose code loads when first shown.
const MissionMapView = onFirstUse(() => import("./MissionMap").then((m) => m.MissionMapView));

/** Loads the Mission Map's code ahead (tests draw it in the render that opens it). */
export const preloadMissionMap = (): Promise<void> => MissionMapView.preload();

/** The Mission Map's place over the board: its view, from the first time it opens on. */
function makeMissionMapOverlay(missionMap: MissionMapStore) {
  return function MissionMapOverlay() {
    const open = useStore(missionMap, (s) => s.open);
    const [opened, setOpened] = useState(open);
    if (open && !opened) setOpened(true);
    return opened ? <MissionMapView missionMap={missionMap} /> : null;
  };
}

const DocCard = lazyView(() => import("./documents/DocCard").then((m) => m.DocCard));
const DocumentStudio = lazyView(() => import("./documents/DocumentStudio").then((m) => m.DocumentStudio));
const SkillsPanel = lazyView(() => import("./skills/SkillsPanel").then((m) => m.SkillsPanel));

export function createOrchestrationModule(deps: ModuleDeps): FeatureModule {
  const loops = createLoopsEngine({ board: deps.board, hud: deps.hud, clock: deps.clock, ipc: deps.ipc });
  const memory = createMemoryModel({
    fs: deps.ipc.fs,
    clock: deps.clock,
    newId: deps.newId,
    homeDir: () => deps.board.getState().homeDir,
  });
  const MemoryPanel = lazyView(() => import("./memory/MemoryPanel").then((m) => m.createMemoryPanel(deps, memory)));
  const MemoryCard = lazyView(() => import("./memory/MemoryCard").then((m) => m.createMemoryCard(deps, memory)));
  const handoffs = createHandoffQueue({ board: deps.board, hud: deps.hud, llm: deps.ipc.llm, pty: deps.ipc.pty, clock: deps.clock, newId: deps.newId });
  const HandoffPanel = lazyView(() => import("./HandoffPanel").then((m) => m.makeHandoffPanel(handoffs)));
  const missionMap = createMissionMapStore();
  const orchestratorCard: CardDefinition = {
    type: "orchestrator",
    component: OrchestratorNode,
    // The Orchestrator tool places its card itself (ensureOrchestrator), at this size.
    toolSize: { width: 340, height: 460 },
    railSize: { width: 420, height: 480 },
    rail: { label: "Orchestrator", icon: Bot, order: 10 },
  };
  const cards: CardDefinition[] = [
    orchestratorCard,
    { type: "memory", component: MemoryCard, toolSize: { width: 300, height: 240 } },
    { type: "doc-card", component: DocCard, toolSize: { width: 440, height: 560 } },
  ];
  return {
    id: "orchestration",
    cards,
    edgeTypes: { wire: WireEdge },
    tools: [
      {
        id: "orchestrator",
        label: "Orchestrator",
        icon: "⚡",
        lucide: Zap,
        order: 10,
        action: () => ensureOrchestrator(deps.board, deps.newId, { orchestrator: orchestratorCard }),
      },
      {
        id: "mission-map",
        label: "Mission Map",
        icon: "◉",
        lucide: MapIcon,
        order: 20,
        action: () => missionMap.getState().toggle(true),
      },
      {
        id: "loops",
        label: "Loops",
        icon: "↻",
        lucide: Repeat,
        order: 30,
        panel: lazyView(() => import("./LoopsPanel").then((m) => m.makeLoopsPanel(loops))),
        badge: (s) => shownWorkspace(s)?.loops.filter((l) => l.active).length ?? 0,
      },
      { id: "handoff", label: "Handoff", icon: "⇄", lucide: ArrowLeftRight, order: 40, panel: HandoffPanel },
      { id: "memory", label: "Memory", icon: "◈", lucide: Brain, order: 50, panel: MemoryPanel },
      { id: "studio-skills", label: "Skills", icon: "✦", railIcon: Sparkles, order: 240, panel: SkillsPanel },
      {
        id: "studio-document",
        label: "Document",
        icon: "📄",
        railIcon: FileText,
        order: 250,
        panel: DocumentStudio,
        width: 900,
      },
    ],
    Engine: makeOrchestrationEngines(loops, makeHandoffTicker(handoffs)),
    commandHandler: deps.planner.orchestrationCommand,
    topBar: [{ id: "status-counters", order: 10, component: makeFleetCounters(missionMap) }],
    overlays: [
      { id: "orchestrator-hud", order: 10, component: OrchestratorHudView },
      { id: "voice-card", order: 20, component: VoiceOverlay },
      { id: "mission-map", order: 30, component: makeMissionMapOverlay(missionMap) },
    ],
  };
}
