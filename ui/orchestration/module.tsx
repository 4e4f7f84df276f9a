// The orchestration feature module: orchestrator and memory cards, wiring
// edges, the loops, handoff and memory tools, the command handler, the HUD
// and the dictation overlay, and the engines that run for the page's life.

import { BezierEdge } from "@xyflow/react";
import { ArrowLeftRight, Brain, Map as MapIcon, Repeat, Zap } from "lucide-react";
import type { ModuleDeps } from "../app/services";
import { shownWorkspace } from "../board/boardStore";
import type { FeatureModule } from "../board/features/types";
import { Nothing, placeholderCard, placeholderPanel } from "../board/studio/PlaceholderCard";
import { ConsoleEventsEngine } from "../terminals/ConsoleEventsEngine";
import { OrchestratorHudView } from "./HudView";
import { ensureOrchestrator } from "./orchestrator";
import { OrchestratorStandIn } from "./OrchestratorStandIn";
import { VoiceHotkey, VoiceOverlay } from "./VoiceViews";

/** Every engine of the module, mounted once by the application root. */
export function OrchestrationEngines() {
  return (
    <>
      <ConsoleEventsEngine />
      <VoiceHotkey />
    </>
  );
}

export function createOrchestrationModule(deps: ModuleDeps): FeatureModule {
  return {
    nodeTypes: {
      orchestrator: OrchestratorStandIn,
      memory: placeholderCard("◈", "Memory"),
    },
    edgeTypes: { wire: BezierEdge },
    tools: [
      {
        id: "orchestrator",
        label: "Orchestrator",
        icon: "⚡",
        lucide: Zap,
        action: () => ensureOrchestrator(deps.board, deps.newId),
      },
      // Opens the Mission Map overlay once it exists.
      { id: "mission-map", label: "Mission Map", icon: "◉", lucide: MapIcon, action: () => {} },
      {
        id: "loops",
        label: "Loops",
        icon: "↻",
        lucide: Repeat,
        panel: placeholderPanel("Loops"),
        badge: (s) => shownWorkspace(s)?.loops.filter((l) => l.active).length ?? 0,
      },
      { id: "handoff", label: "Handoff", icon: "⇄", lucide: ArrowLeftRight, panel: placeholderPanel("Handoff") },
      { id: "memory", label: "Memory", icon: "◈", lucide: Brain, panel: placeholderPanel("Memory") },
    ],
    Engine: OrchestrationEngines,
    // The status counters.
    TopBarWidgets: [Nothing],
    commandHandler: deps.planner.orchestrationCommand,
    // The Mission Map comes later.
    Overlays: [OrchestratorHudView, VoiceOverlay],
  };
}
