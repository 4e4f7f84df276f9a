import type { CardDefinition, RailNodeKind } from "./cards";
import type { FeatureModule, FeatureRegistry, RailTool, Slot } from "./types";

export interface MergeDeps {
  /** What a card tool runs: adds a card of the type (`addStudioNode`). */
  addCard(type: string): void;
}

function byOrder<T extends { order?: number }>(items: T[]): T[] {
  // Array.prototype.sort is stable, so equal orders keep module order.
  return items.sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
}

/** Remembers which module claimed each id of one kind, and refuses a second claim. */
function claims(kind: string) {
  const owners = new Map<string, string>();
  return (id: string, module: string): void => {
    const first = owners.get(id);
    if (first !== undefined) throw new Error(`${kind} "${id}" is contributed twice (modules "${first}" and "${module}")`);
    owners.set(id, module);
  };
}

function checkCard(card: CardDefinition, module: string): void {
  const where = `card "${card.type}" of module "${module}"`;
  if (card.tools?.length && !card.toolSize) throw new Error(`${where} has tools but no toolSize`);
  if (card.rail && !card.railSize) throw new Error(`${where} has a rail button but no railSize`);
}

/**
 * Merges the modules once, in order. A node type, tool id or slot id that two
 * modules contribute is refused with an error naming both. Tools, rail
 * buttons and slots are sorted by their `order`.
 */
export function mergeModules(modules: readonly FeatureModule[], deps: MergeDeps): FeatureRegistry {
  const registry: FeatureRegistry = {
    cards: {},
    nodeTypes: {},
    edgeTypes: {},
    tools: [],
    railKinds: [],
    engines: [],
    topBarWidgets: [],
    overlays: [],
    commandHandlers: [],
  };
  const claimType = claims("node type");
  const claimEdge = claims("edge type");
  const claimTool = claims("tool id");
  const claimSlot = claims("slot");
  const rail: (RailNodeKind & { order: number })[] = [];
  const addTool = (tool: RailTool, module: string) => {
    claimTool(tool.id, module);
    registry.tools.push(tool);
  };
  const addSlot = (list: Slot[], slot: Slot, module: string) => {
    claimSlot(slot.id, module);
    list.push(slot);
  };
  for (const m of modules) {
    for (const card of m.cards ?? []) {
      claimType(card.type, m.id);
      checkCard(card, m.id);
      registry.cards[card.type] = card;
      registry.nodeTypes[card.type] = card.component;
      for (const t of card.tools ?? []) addTool({ ...t, action: () => deps.addCard(card.type) }, m.id);
      if (card.rail && card.railSize) {
        const { label, icon, order } = card.rail;
        rail.push({ kind: card.type, label, icon, order, w: card.railSize.width, h: card.railSize.height });
      }
    }
    for (const [type, edge] of Object.entries(m.edgeTypes ?? {})) {
      claimEdge(type, m.id);
      registry.edgeTypes[type] = edge;
    }
    for (const t of m.tools ?? []) addTool(t, m.id);
    if (m.Engine) registry.engines.push(m.Engine);
    for (const s of m.topBar ?? []) addSlot(registry.topBarWidgets, s, m.id);
    for (const s of m.overlays ?? []) addSlot(registry.overlays, s, m.id);
    if (m.commandHandler) registry.commandHandlers.push(m.commandHandler);
  }
  byOrder(registry.tools);
  byOrder(registry.topBarWidgets);
  byOrder(registry.overlays);
  registry.railKinds = byOrder(rail).map(({ order: _order, ...kind }) => kind);
  return registry;
}

/** The first tool with the id. */
export function findTool(tools: readonly RailTool[], id: string | null | undefined): RailTool | undefined {
  if (id == null) return undefined;
  return tools.find((t) => t.id === id);
}

export const SETTINGS_DRAWER = "settings";

/**
 * Drawer width in pixels: the tool's own positive width, else 400. The style
 * sheet keeps the drawer within the stage width less 80 px.
 */
export function drawerWidth(tool: RailTool | undefined, drawer: string | null): number {
  if (drawer === null) return 0;
  if (tool && typeof tool.width === "number" && tool.width > 0) return tool.width;
  return 400;
}
