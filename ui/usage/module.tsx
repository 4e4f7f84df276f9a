// Agent usage: the usage panel in the drawer and the usage pill in the top
// bar. Placeholders until the real ones land: swap the tool's `panel` and the
// slot's `component`.

import { Gauge } from "lucide-react";
import type { FeatureModule } from "../board/features/types";
import { Nothing, placeholderPanel } from "../board/studio/PlaceholderCard";

export function createUsageModule(): FeatureModule {
  return {
    id: "usage",
    tools: [
      { id: "studio-usage", label: "Usage", icon: "⚡", railIcon: Gauge, panel: placeholderPanel("Usage"), width: 560, order: 230 },
    ],
    topBar: [{ id: "usage-pill", order: 20, component: Nothing }],
  };
}
