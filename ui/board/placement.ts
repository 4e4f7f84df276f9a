// Creating consoles in groups: free names, grids around a point, git
// worktrees per agent, and team frames drawn around their members.

import type { IpcClient } from "../app/ipc/client";
import { cliEntry, cliEntryOrDefault } from "../terminals/catalog";
import type { AddConsoleFields, BoardStore } from "./boardStore";
import { consoleList } from "./boardStore";
import { errorText } from "./errors";
import { agentSlug, gridPositions, teamColumns, teamGridPositions, withTeamFrames } from "./geometry";
import { defaultAgentNames } from "./names";
import type { Console, Point } from "./types";

export interface SpawnRequest {
  cliId: string;
  cliIds?: string[];
  count: number;
  center: Point;
  cols?: number;
  centerLastRow?: boolean;
  names?: string[];
  cwd?: string;
  teamId?: string;
  rolePrompt?: string;
  worktree?: boolean;
}

/** What the team composer hands over. */
export interface TeamSpec {
  name: string;
  role: string;
  color: string;
  rolePrompt: string;
  slots: string[];
  worktree: boolean;
}

/** `n` names no console bears (letter case ignored): default names, then "Agent {k}". */
export function freeNames(consoles: Console[], n: number): string[] {
  const inUse = new Set(consoles.map((c) => c.name.toLowerCase()));
  const taken: string[] = [];
  for (const name of defaultAgentNames) {
    if (taken.length >= n) break;
    if (!inUse.has(name.toLowerCase())) taken.push(name);
  }
  let k = inUse.size + taken.length + 1;
  while (taken.length < n) {
    const name = `Agent ${k}`;
    if (!inUse.has(name.toLowerCase())) taken.push(name);
    k += 1;
  }
  return taken;
}

export interface PlacementDeps {
  board: BoardStore;
  git: Pick<IpcClient["git"], "worktreeAdd">;
  logger?: Pick<typeof console, "warn">;
}

export function createPlacement(deps: PlacementDeps) {
  const { board, git } = deps;
  const logger = deps.logger ?? console;

  /** Recomputes the shown workspace's team frames around their members (one change). */
  function fitTeamFrames(): void {
    const { workspaces, activeId } = board.getState();
    const i = workspaces.findIndex((w) => w.id === activeId);
    if (i < 0) return;
    const list = workspaces.slice();
    list[i] = { ...workspaces[i]!, nodes: withTeamFrames(workspaces[i]!) };
    board.setState({ workspaces: list });
  }

  function freeConsoleNames(n: number): string[] {
    return freeNames(consoleList(board.getState().ws()?.consoles), n);
  }

  async function spawnConsoles(req: SpawnRequest): Promise<string[]> {
    const workspaceCwd = board.getState().ws()?.cwd ?? "";
    const count = Math.max(0, req.count);
    const names = req.names && req.names.length >= count ? req.names : freeConsoleNames(count);
    const positions = req.centerLastRow
      ? teamGridPositions(count, req.center, req.cols)
      : gridPositions(count, req.center, req.cols);
    const ids: string[] = [];
    for (let i = 0; i < count; i++) {
      const entry = cliEntry(req.cliIds?.[i]) ?? cliEntryOrDefault(req.cliId);
      const name = names[i]!;
      let cwd = req.cwd ?? workspaceCwd;
      let worktree: string | undefined;
      if (req.worktree) {
        try {
          worktree = await git.worktreeAdd(cwd, agentSlug(name));
          cwd = worktree;
        } catch (err) {
          logger.warn(`worktree for ${name} failed`, errorText(err));
        }
      }
      const fields: AddConsoleFields = { cliId: entry.id, name, cwd };
      if (req.teamId !== undefined) fields.teamId = req.teamId;
      if (req.rolePrompt) fields.rolePrompt = req.rolePrompt;
      if (worktree !== undefined) fields.worktree = worktree;
      ids.push(board.getState().addConsole(fields, positions[i]));
    }
    if (req.teamId !== undefined) fitTeamFrames();
    return ids;
  }

  function duplicateConsole(id: string): string | undefined {
    const ws = board.getState().ws();
    const source = ws?.consoles[id];
    if (!ws || !source) return undefined;
    const node = ws.nodes.find((n) => n.id === id);
    const position = node
      ? { x: node.position.x + (node.measured?.width ?? node.width ?? 520) + 40, y: node.position.y }
      : undefined;
    const fields: AddConsoleFields = {
      cliId: source.cliId,
      command: source.command,
      args: [...source.args],
      cwd: source.cwd,
      name: freeConsoleNames(1)[0]!,
    };
    if (source.teamId !== undefined) fields.teamId = source.teamId;
    if (source.rolePrompt !== undefined) fields.rolePrompt = source.rolePrompt;
    const copy = board.getState().addConsole(fields, position);
    if (source.teamId !== undefined) fitTeamFrames();
    return copy;
  }

  async function spawnComposedTeam(spec: TeamSpec, center: Point): Promise<string> {
    const teamId = board.getState().addTeam({
      name: spec.name.trim().toUpperCase() || "TEAM",
      role: spec.role.trim(),
      color: spec.color,
    });
    const count = spec.slots.length;
    const req: SpawnRequest = {
      cliId: spec.slots[0] ?? "claude",
      cliIds: spec.slots,
      count,
      center,
      cols: teamColumns(count),
      centerLastRow: true,
      teamId,
      worktree: spec.worktree,
    };
    const prompt = spec.rolePrompt.trim();
    if (prompt) req.rolePrompt = prompt;
    await spawnConsoles(req);
    fitTeamFrames();
    return teamId;
  }

  return {
    fitTeamFrames,
    freeConsoleNames,
    spawnConsoles,
    duplicateConsole,
    spawnComposedTeam,
    // The names other parts of the interface know these by.
    layoutTeams: fitTeamFrames,
    createTeam: spawnComposedTeam,
  };
}

export type Placement = ReturnType<typeof createPlacement>;
