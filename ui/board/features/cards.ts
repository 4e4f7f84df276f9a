// Card definitions: everything the board knows about one node type, in one
// record, in the habit of one shape utility per shape.
//
// A feature module lists its cards (`FeatureModule.cards`); the registry
// derives from them every list the interface needs: React Flow's node types,
// the left rail's card buttons, the card tools of the menus and the right
// rail, the sizes and default data of `addStudioNode`, the layers and drag
// handles the canvas shows, the types the Delete key spares and the minimap
// colours. Nothing else lists card types.
//
// Adding a card type is one definition in its area's module, e.g.
//
//   { type: "note", component: NoteCard, toolSize: { width: 260, height: 220 },
//     railSize: { width: 260, height: 200 },
//     tools: [{ id: "studio-note", label: "Note", icon: "🗒", railIcon: StickyNote, order: 110 }],
//     rail: { label: "Sticky note", icon: StickyNote, order: 20 } }
//
// and replacing a placeholder is swapping that definition's `component`.
//
// Two sizes are kept apart: `toolSize` is where a card starts when a tool of
// the menus or the right rail (or another card, through `addStudioNode`)
// adds it; `railSize` is where it starts from its left-rail button.
//
// `order` places tools and rail buttons over all modules (ties keep module
// order): orchestration tools 10–50, card tools 110–250 in the menu's order;
// rail buttons 10–110. Slots (top bar, overlays) are ordered the same way.

import type { Node } from "@xyflow/react";
import type { NodeData, Size } from "../types";
import type { LucideLike, NodeComponent, RailTool } from "./types";

/** A tool that adds the card through `addStudioNode`. */
export type CardTool = Pick<RailTool, "id" | "label" | "icon" | "lucide" | "railIcon" | "order">;

/** The card's button on the left rail. */
export interface CardRailEntry {
  label: string;
  icon: LucideLike;
  order: number;
}

/**
 * How the canvas stacks the card: "card" above the frames (one step higher
 * while selected), "back" beneath every card, "stored" as the node stores it
 * (drawn shapes keep their own layer and are shown exactly as stored).
 */
export type CardLayer = "card" | "back" | "stored";

export interface CardDefinition {
  type: string;
  component: NodeComponent;
  /** Data of a card added by `addStudioNode`, before the caller's own fields. */
  defaultData?: (ctx: { cwd: string }) => NodeData;
  /** Size from the tools and `addStudioNode`; required with `tools`. */
  toolSize?: Size;
  /** Size from the left rail; required with `rail`. */
  railSize?: Size;
  tools?: CardTool[];
  rail?: CardRailEntry;
  /** Selector of the part that drags the card; the whole card when absent. */
  dragHandle?: string;
  /** False: the Delete and Backspace keys never remove the card. */
  keyDeletable?: boolean;
  layer?: CardLayer;
  /** Marked as wired or wirable while an orchestrator's wiring mode is on. */
  wirable?: boolean;
  minimap?: { fill?: string; stroke?: string };
}

/** A left-rail card button as the rail shows it. */
export interface RailNodeKind {
  kind: string;
  label: string;
  icon: LucideLike;
  w: number;
  h: number;
}

export const DEFAULT_MINIMAP = { fill: "var(--border-strong)", stroke: "transparent" } as const;

export function minimapColors(
  cards: Readonly<Record<string, CardDefinition>>,
  type: string | undefined,
): { fill: string; stroke: string } {
  return { ...DEFAULT_MINIMAP, ...(type === undefined ? undefined : cards[type]?.minimap) };
}

/** Whether the Delete key may remove a node of the type (unknown types may go). */
export function keyDeletable(cards: Readonly<Record<string, CardDefinition>>, type: string | undefined): boolean {
  return type === undefined || cards[type]?.keyDeletable !== false;
}

/** The view-only fields the canvas gives a node of the card: drag handle, layer, deletability. */
export function cardView(card: CardDefinition | undefined, selected: boolean): Partial<Node> | null {
  const layer = card?.layer ?? "card";
  if (layer === "stored") return null;
  const view: Partial<Node> = { zIndex: layer === "back" ? -1 : selected ? 2 : 1 };
  if (card?.dragHandle) view.dragHandle = card.dragHandle;
  // The canvas library then never offers it for deletion; guardDeletion spares it as well.
  if (card?.keyDeletable === false) view.deletable = false;
  return view;
}
