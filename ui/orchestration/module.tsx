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
import { Nothing, placeholderCard, placeholderPanel } from "../board/studio/PlaceholderCard";
import { OrchestratorHudView } from "./HudView";
import { ensureOrchestrator } from "./orchestrator";
import { OrchestratorStandIn } from "./OrchestratorStandIn";
import { VoiceHotkey, VoiceOverlay } from "./VoiceViews";

/** The module's engines, mounted once by the application root for the page's life. */
export function OrchestrationEngines() {
  return <VoiceHotkey />;
}

export function createOrchestrationModule(deps: ModuleDeps): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "orchestrator",
      component: OrchestratorStandIn,
      // The Orchestrator tool places its card itself (ensureOrchestrator).
      toolSize: { width: 340, height: 460 },
      railSize: { width: 420, height: 480 },
      rail: { label: "Orchestrator", icon: Bot, order: 10 },
    },
    { type: "memory", component: placeholderCard("◈", "Memory"), toolSize: { width: 300, height: 240 } },
    { type: "doc-card", component: placeholderCard("📄", "Document"), toolSize: { width: 440, height: 560 } },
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
        panel: placeholderPanel("Loops"),
        badge: (s) => shownWorkspace(s)?.loops.filter((l) => l.active).length ?? 0,
      },
      { id: "handoff", label: "Handoff", icon: "⇄", lucide: ArrowLeftRight, order: 40, panel: placeholderPanel("Handoff") },
      { id: "memory", label: "Memory", icon: "◈", lucide: Brain, order: 50, panel: placeholderPanel("Memory") },
      { id: "studio-skills", label: "Skills", icon: "✦", railIcon: Sparkles, order: 240, panel: placeholderPanel("Skills") },
      {
        id: "studio-document",
        label: "Document",
        icon: "📄",
        railIcon: FileText,
        order: 250,
        panel: placeholderPanel("Document"),
        width: 900,
      },
    ],
    Engine: OrchestrationEngines,
    commandHandler: deps.planner.orchestrationCommand,
    topBar: [{ id: "status-counters", order: 10, component: Nothing }],
    overlays: [
      { id: "orchestrator-hud", order: 10, component: OrchestratorHudView },
      { id: "voice-card", order: 20, component: VoiceOverlay },
      { id: "mission-map", order: 30, component: Nothing },
    ],
  };
}
