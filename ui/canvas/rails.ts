// What the two tool rails show beyond the registry's lists (the left rail's
// card buttons come from the card definitions): icons and badges.

import type { BoardState } from "../board/boardStore";
import type { LucideLike, RailTool } from "../board/features/types";

export type { RailNodeKind } from "../board/features/cards";

/** The tool's own vector icon, else its right-rail icon, else none (its glyph is shown). */
export function railIcon(tool: Pick<RailTool, "lucide" | "railIcon">): LucideLike | undefined {
  return tool.lucide ?? tool.railIcon;
}

/** The badge number of a tool for a board state; a badge that throws counts as 0. */
export function badgeCount(tool: Pick<RailTool, "badge">, state: BoardState): number {
  if (!tool.badge) return 0;
  try {
    const n = tool.badge(state);
    return typeof n === "number" && Number.isFinite(n) ? n : 0;
  } catch {
    return 0;
  }
}

/** What a badge reads: nothing at 0 (or less), "99+" above 99. */
export function badgeText(count: number): string | null {
  if (count <= 0) return null;
  return count > 99 ? "99+" : String(count);
}

/** Panel tools first, then the others, each in registry order. */
export function rightRailGroups(tools: readonly RailTool[]): { panels: RailTool[]; actions: RailTool[] } {
  return { panels: tools.filter((t) => t.panel), actions: tools.filter((t) => !t.panel) };
}
