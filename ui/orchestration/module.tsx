// The orchestration feature module: orchestrator, memory and generated
// document cards, wiring edges, the loops, handoff, memory, skills and
// document tools, the status counters, the orchestration overlays (the HUD
// and the dictation card), the dictation hotkey and the command handler. A part
// still shown as a placeholder gets its real component by swapping the
// card's `component`, the tool's `panel` or the slot's `component`.

import { BezierEdge } from "@xyflow/react";
import { ArrowLeftRight, Bot, Brain, FileText, Map as MapIcon, Repeat, Sparkles, Zap } from "lucide-react";
import { shownWorkspace } from "../board/boardStore";
import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule, ModuleDeps } from "../board/features/types";
import { Nothing, placeholderPanel } from "../board/studio/PlaceholderCard";
import { lazyView } from "../board/features/lazy";
import { OrchestratorHudView } from "./HudView";
import { useServices } from "../app/servicesContext";
import { createLoopsEngine, type LoopsEngine } from "./loops";
import { useEffect } from "react";
import { ensureOrchestrator } from "./orchestrator";
import { OrchestratorStandIn } from "./OrchestratorStandIn";
import { VoiceHotkey, VoiceOverlay } from "./VoiceViews";
import { createMemoryModel } from "./memory/model";

/** Runs the loops engine over every console's output for as long as it is mounted. */
function makeLoopsEngineView(engine: LoopsEngine) {
  return function LoopsEngineView() {
    const { consoleOutput } = useServices();
    useEffect(() => engine.attach(consoleOutput), [consoleOutput]);
    return null;
  };
}

/** The module's engines, mounted once by the application root for the page's life. */
function makeOrchestrationEngines(engine: LoopsEngine) {
  const LoopsEngineView = makeLoopsEngineView(engine);
  return function OrchestrationEngines() {
    return (
      <>
        <LoopsEngineView />
        <VoiceHotkey />
      </>
    );
  };
}

// Views whose code loads when first shown.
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
  const cards: CardDefinition[] = [
    {
      type: "orchestrator",
      component: OrchestratorStandIn,
      // The Orchestrator tool places its card itself (ensureOrchestrator).
      toolSize: { width: 340, height: 460 },
      railSize: { width: 420, height: 480 },
      rail: { label: "Orchestrator", icon: Bot, order: 10 },
    },
    { type: "memory", component: MemoryCard, toolSize: { width: 300, height: 240 } },
    { type: "doc-card", component: DocCard, toolSize: { width: 440, height: 560 } },
  ];
  return {
    id: "orchestration",
    cards,
    edgeTypes: { wire: BezierEdge },
    tools: [
      {
        id: "orchestrator",
        label: "Orchestrator",
        icon: "⚡",
        lucide: Zap,
        order: 10,
        action: () => ensureOrchestrator(deps.board, deps.newId),
      },
      // Opens the Mission Map overlay once it exists.
      { id: "mission-map", label: "Mission Map", icon: "◉", lucide: MapIcon, order: 20, action: () => {} },
      {
        id: "loops",
        label: "Loops",
        icon: "↻",
        lucide: Repeat,
        order: 30,
        panel: lazyView(() => import("./LoopsPanel").then((m) => m.makeLoopsPanel(loops))),
        badge: (s) => shownWorkspace(s)?.loops.filter((l) => l.active).length ?? 0,
      },
      { id: "handoff", label: "Handoff", icon: "⇄", lucide: ArrowLeftRight, order: 40, panel: placeholderPanel("Handoff") },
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
    Engine: makeOrchestrationEngines(loops),
    commandHandler: deps.planner.orchestrationCommand,
    topBar: [{ id: "status-counters", order: 10, component: Nothing }],
    overlays: [
      { id: "orchestrator-hud", order: 10, component: OrchestratorHudView },
      { id: "voice-card", order: 20, component: VoiceOverlay },
      { id: "mission-map", order: 30, component: Nothing },
    ],
  };
}
