import type { FeatureModule, FeatureRegistry, RailTool } from "./types";

/** Merges modules in order: maps key by key (a later key wins), lists concatenated. */
export function mergeModules(modules: readonly FeatureModule[]): FeatureRegistry {
  const registry: FeatureRegistry = {
    nodeTypes: {},
    edgeTypes: {},
    tools: [],
    engines: [],
    topBarWidgets: [],
    overlays: [],
    commandHandlers: [],
  };
  for (const m of modules) {
    Object.assign(registry.nodeTypes, m.nodeTypes ?? {});
    Object.assign(registry.edgeTypes, m.edgeTypes ?? {});
    registry.tools.push(...(m.tools ?? []));
    if (m.Engine) registry.engines.push(m.Engine);
    registry.topBarWidgets.push(...(m.TopBarWidgets ?? []));
    registry.overlays.push(...(m.Overlays ?? []));
    if (m.commandHandler) registry.commandHandlers.push(m.commandHandler);
  }
  return registry;
}

/** The first tool with the id. */
export function findTool(tools: readonly RailTool[], id: string | null | undefined): RailTool | undefined {
  if (id == null) return undefined;
  return tools.find((t) => t.id === id);
}

export const SETTINGS_DRAWER = "settings";

/**
 * Drawer width in pixels: a positive tool width; 900 for the document
 * studio (by id or label); else 400. The style sheet keeps the drawer
 * within the stage width less 80 px.
 */
export function drawerWidth(tool: RailTool | undefined, drawer: string | null): number {
  if (drawer === null) return 0;
  if (tool && typeof tool.width === "number" && tool.width > 0) return tool.width;
  if (drawer.toLowerCase() === "document" || tool?.label.toLowerCase() === "document") return 900;
  return 400;
}
