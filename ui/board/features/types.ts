// What a feature module may contribute to the board.

import type { ComponentType } from "react";
import type { EdgeTypes, NodeTypes } from "@xyflow/react";
import type { BoardState } from "../boardStore";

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
  /** Drawer panel; a tool with a panel opens the drawer. */
  panel?: ComponentType<PanelProps>;
  /** Run when a tool without a panel is picked. */
  action?: () => void;
  /** Evaluated as a board selector; shown on the right rail when not zero. */
  badge?: (state: BoardState) => number;
  /** Drawer width in pixels for this tool's panel. */
  width?: number;
}

/** Takes a command-bar line (mentions removed) and answers whether it dealt with it. */
export type CommandHandler = (text: string, ctx: { targets: string[] }) => Promise<boolean>;

// Card components receive React Flow's node properties.
export type NodeComponent = NodeTypes[string];
export type EdgeComponent = EdgeTypes[string];

export interface FeatureModule {
  nodeTypes?: Record<string, NodeComponent>;
  edgeTypes?: Record<string, EdgeComponent>;
  tools?: RailTool[];
  Engine?: ComponentType;
  TopBarWidgets?: ComponentType[];
  Overlays?: ComponentType[];
  commandHandler?: CommandHandler;
}

export interface FeatureRegistry {
  nodeTypes: Record<string, NodeComponent>;
  edgeTypes: Record<string, EdgeComponent>;
  tools: RailTool[];
  engines: ComponentType[];
  topBarWidgets: ComponentType[];
  overlays: ComponentType[];
  commandHandlers: CommandHandler[];
}
