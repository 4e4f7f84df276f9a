// What the two tool rails show: the card kinds of the left rail with their
// sizes, the right rail's icons for tools that bring none, and badges.

import {
  Bot,
  Calendar,
  CalendarDays,
  CodeXml,
  FileText,
  Gauge,
  GitBranch,
  GitPullRequest,
  Globe,
  Image,
  ListChecks,
  Sparkles,
  SquareKanban,
  StickyNote,
  Workflow,
} from "lucide-react";
import type { BoardState } from "../board/boardStore";
import type { LucideLike, RailTool } from "../board/features/types";

export interface RailNodeKind {
  kind: string;
  label: string;
  icon: LucideLike;
  w: number;
  h: number;
}

/** The left rail's card buttons, top to bottom, with the size each card starts at. */
export const RAIL_NODE_KINDS: readonly RailNodeKind[] = [
  { kind: "orchestrator", label: "Orchestrator", icon: Bot, w: 420, h: 480 },
  { kind: "note", label: "Sticky note", icon: StickyNote, w: 260, h: 200 },
  { kind: "markdown", label: "Markdown", icon: FileText, w: 480, h: 520 },
  { kind: "web", label: "Web preview", icon: Globe, w: 640, h: 440 },
  { kind: "code", label: "Code explorer", icon: CodeXml, w: 680, h: 480 },
  { kind: "kanban", label: "Kanban", icon: SquareKanban, w: 720, h: 420 },
  { kind: "diagram", label: "Diagram", icon: Workflow, w: 560, h: 420 },
  { kind: "image", label: "Image", icon: Image, w: 400, h: 300 },
  { kind: "git", label: "Git", icon: GitBranch, w: 420, h: 420 },
  { kind: "calendar", label: "Calendar", icon: CalendarDays, w: 720, h: 520 },
  { kind: "checklist", label: "Checklist", icon: ListChecks, w: 340, h: 420 },
];

/** Vector icons for tools that carry only a glyph, by tool id. */
export const RIGHT_RAIL_ICONS: Readonly<Record<string, LucideLike>> = {
  "studio-usage": Gauge,
  "studio-skills": Sparkles,
  "studio-document": FileText,
  "studio-note": StickyNote,
  "studio-markdown": FileText,
  "studio-code": CodeXml,
  "studio-web": Globe,
  "studio-kanban": SquareKanban,
  "studio-diagram": Workflow,
  "studio-image": Image,
  "studio-git": GitBranch,
  "studio-calendar": Calendar,
  "studio-checklist": ListChecks,
  "studio-github": GitPullRequest,
};

/** The tool's own vector icon, else the rail's icon for its id, else none (its glyph is shown). */
export function railIcon(tool: Pick<RailTool, "id" | "lucide">): LucideLike | undefined {
  return tool.lucide ?? RIGHT_RAIL_ICONS[tool.id];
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
