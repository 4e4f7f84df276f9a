// Where memory goes: agent consoles only. A shell console would run the
// memory lines as commands, so every push leaves shells out.

import type { Console, Workspace } from "../../board/types";

const SHELL_CLI = "shell";

export function isAgentConsole(c: Pick<Console, "cliId"> | undefined): boolean {
  return !!c && c.cliId !== SHELL_CLI;
}

/** The agent consoles of a workspace, in board order. */
export function agentConsoles(ws: Workspace | undefined): Console[] {
  return Object.values(ws?.consoles ?? {}).filter(isAgentConsole);
}

/** The agent consoles of one team. */
export function teamAgentIds(ws: Workspace | undefined, teamId: string): string[] {
  return agentConsoles(ws)
    .filter((c) => c.teamId === teamId)
    .map((c) => c.id);
}

/** A card's targets: its wired consoles and every console of its wired teams, each once, agents only. */
export function cardTargets(ws: Workspace | undefined, cardId: string): string[] {
  if (!ws) return [];
  const out: string[] = [];
  const add = (id: string) => {
    if (!out.includes(id) && isAgentConsole(ws.consoles[id])) out.push(id);
  };
  for (const e of ws.edges) {
    if (e.source !== cardId) continue;
    if (ws.consoles[e.target]) add(e.target);
    else if (ws.teams[e.target]) for (const id of teamAgentIds(ws, e.target)) add(id);
  }
  return out;
}

/** Names of the card's wired targets: consoles by name, teams as "{name} (team)". */
export function cardTargetNames(ws: Workspace | undefined, cardId: string): string[] {
  if (!ws) return [];
  const names: string[] = [];
  for (const e of ws.edges) {
    if (e.source !== cardId) continue;
    const c = ws.consoles[e.target];
    const t = ws.teams[e.target];
    if (c) names.push(c.name);
    else if (t) names.push(`${t.name} (team)`);
  }
  return names;
}

export function agentsWord(n: number): string {
  return n === 1 ? "agent" : "agents";
}
