// The orchestration feature module: orchestrator and memory cards, wiring
// edges, and the loops, handoff and memory tools.

import { BezierEdge } from "@xyflow/react";
import { ArrowLeftRight, Brain, Map as MapIcon, Repeat, Zap } from "lucide-react";
import type { ModuleDeps } from "../app/services";
import { shownWorkspace } from "../board/boardStore";
import type { FeatureModule } from "../board/features/types";
import { Nothing, placeholderCard, placeholderPanel } from "../board/studio/PlaceholderCard";
import { ensureOrchestrator } from "./orchestrator";

export function createOrchestrationModule(deps: ModuleDeps): FeatureModule {
  return {
    nodeTypes: {
      orchestrator: placeholderCard("⚡", "Orchestrator"),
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
    Engine: Nothing,
    // The status counters.
    TopBarWidgets: [Nothing],
    // The HUD, the voice card and the Mission Map.
    Overlays: [Nothing],
  };
}
