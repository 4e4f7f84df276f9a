// What a feature module may contribute to the board. Card types are
// described in cards.ts; this file holds the rest of a module's parts.

import type { ComponentType } from "react";
import type { EdgeTypes, NodeTypes } from "@xyflow/react";
import type { Clock } from "../../app/clock";
import type { IpcClient } from "../../app/ipc/client";
import type { BoardState, BoardStore } from "../boardStore";
import type { IdSource } from "../ids";
import type { NodeData } from "../types";
import type { CommandBarStore } from "../../orchestration/commandBarStore";
import type { HudStore } from "../../orchestration/hud";
import type { Planner } from "../../orchestration/planner";
import type { VoiceStore } from "../../orchestration/voice";
import type { WiringStore } from "../../orchestration/wiring";
import type { CardDefinition, RailNodeKind } from "./cards";

/** A vector icon component as lucide makes them. */
export type LucideLike = ComponentType<{ size?: number | string; strokeWidth?: number | string; className?: string }>;

export interface PanelProps {
  onClose: () => void;
}

export interface RailTool {
  id: string;
  label: string;
  /** One glyph, shown where no vector icon is available. */
  icon: string;
  lucide?: LucideLike;
  /** The right rail's vector icon for a tool without a `lucide` one (the menu shows the glyph). */
  railIcon?: LucideLike;
  /** Drawer panel; a tool with a panel opens the drawer. */
  panel?: ComponentType<PanelProps>;
  /** Run when a tool without a panel is picked. */
  action?: () => void;
  /** Evaluated as a board selector; shown on the right rail when not zero. */
  badge?: (state: BoardState) => number;
  /** Drawer width in pixels for this tool's panel. */
  width?: number;
  /** Place in the menus and rails, over all modules (see cards.ts); ties keep module order. */
  order?: number;
}

/** Takes a command-bar line (mentions removed) and answers whether it dealt with it. */
export type CommandHandler = (text: string, ctx: { targets: string[] }) => Promise<boolean>;

// Card components receive React Flow's node properties.
export type NodeComponent = NodeTypes[string];
export type EdgeComponent = EdgeTypes[string];

/** A named place in the top bar or over the stage, shown in `order` over all modules. */
export interface Slot {
  id: string;
  order: number;
  component: ComponentType;
}

export interface FeatureModule {
  /** Names the module in error messages. */
  id: string;
  cards?: CardDefinition[];
  edgeTypes?: Record<string, EdgeComponent>;
  tools?: RailTool[];
  Engine?: ComponentType;
  topBar?: Slot[];
  overlays?: Slot[];
  commandHandler?: CommandHandler;
}

/** What the feature modules get to work with. */
export interface ModuleDeps {
  ipc: IpcClient;
  clock: Clock;
  board: BoardStore;
  wiring: WiringStore;
  commandBar: CommandBarStore;
  hud: HudStore;
  voice: VoiceStore;
  planner: Planner;
  newId: IdSource;
  addStudioNode(type: string, data?: NodeData): string;
}

export interface FeatureRegistry {
  /** Every card type by node type id, terminal cards and team frames among them. */
  cards: Record<string, CardDefinition>;
  nodeTypes: Record<string, NodeComponent>;
  edgeTypes: Record<string, EdgeComponent>;
  /** Module tools and card tools, in `order`. */
  tools: RailTool[];
  /** The left rail's card buttons, in `order`. */
  railKinds: RailNodeKind[];
  engines: ComponentType[];
  topBarWidgets: Slot[];
  overlays: Slot[];
  commandHandlers: CommandHandler[];
}
