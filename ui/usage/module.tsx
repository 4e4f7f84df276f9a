// Agent usage: the usage panel in the drawer and the usage pill in the top bar.

import { Gauge } from "lucide-react";
import { lazyView } from "../board/features/lazy";
import type { FeatureModule, ModuleDeps, PanelProps } from "../board/features/types";
import { createUsageServices, type UsageServices } from "./stores";
import { UsagePill, UsageProvider } from "./views";

const UsagePanel = lazyView(() => import("./panel").then((m) => m.UsagePanel));

export function createUsageModule(deps: Pick<ModuleDeps, "ipc" | "clock">, usage?: UsageServices): FeatureModule {
  const services = usage ?? createUsageServices(deps.ipc, deps.clock);
  function Pill() {
    return (
      <UsageProvider value={services}>
        <UsagePill />
      </UsageProvider>
    );
  }
  function Panel(props: PanelProps) {
    return (
      <UsageProvider value={services}>
        <UsagePanel {...props} />
      </UsageProvider>
    );
  }
  return {
    id: "usage",
    tools: [{ id: "studio-usage", label: "Usage", icon: "⚡", railIcon: Gauge, panel: Panel, width: 560, order: 230 }],
    topBar: [{ id: "usage-pill", order: 20, component: Pill }],
  };
}
