// A team created for an orchestrator: its consoles placed to the right of the
// board, vertically centred on the orchestrator, and its frame wired to it.

import type { BoardStore } from "../board/boardStore";
import { CARD_W, GAP, nodeSize, teamColumns } from "../board/geometry";
import type { Placement, TeamSpec } from "../board/placement";

/** Colours of new teams, by the number of teams the workspace already has. */
export const wiredTeamPalette = ["#f97316", "#22c55e", "#3b82f6", "#a855f7", "#eab308", "#ec4899", "#14b8a6", "#ef4444"];

/** Room between the right-most card and the new team's grid. */
const TEAM_OFFSET = 160;

export interface WiredTeamSpec {
  name: string;
  role?: string;
  color?: string;
  rolePrompt?: string;
  slots: string[];
  worktree?: boolean;
}

export async function addWiredTeam(
  board: BoardStore,
  placement: Pick<Placement, "spawnComposedTeam">,
  orcId: string,
  spec: WiredTeamSpec,
): Promise<string> {
  const ws = board.getState().ws();
  const orc = ws?.nodes.find((n) => n.id === orcId);
  const name = spec.name.trim().toUpperCase() || "TEAM";
  const role = spec.role?.trim() ?? "";
  const color = spec.color || wiredTeamPalette[Object.keys(ws?.teams ?? {}).length % wiredTeamPalette.length]!;
  let rolePrompt = spec.rolePrompt?.trim() ?? "";
  if (rolePrompt === "" && role !== "") rolePrompt = `You are on the ${name} team: ${role}.`;

  let right = 0;
  let centerY = 0;
  if (orc) {
    const size = nodeSize(orc);
    right = orc.position.x + size.w;
    centerY = orc.position.y + size.h / 2;
  }
  for (const n of ws?.nodes ?? []) right = Math.max(right, n.position.x + nodeSize(n).w);
  const cols = Math.max(1, teamColumns(spec.slots.length));
  const gridWidth = cols * CARD_W + (cols - 1) * GAP;
  const center = { x: right + TEAM_OFFSET + gridWidth / 2, y: centerY };

  const full: TeamSpec = { name, role, color, rolePrompt, slots: spec.slots, worktree: spec.worktree ?? false };
  const teamId = await placement.spawnComposedTeam(full, center);
  board.getState().onConnect({ source: orcId, target: teamId, sourceHandle: null, targetHandle: null });
  return teamId;
}
