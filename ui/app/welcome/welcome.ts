// What the first-run welcome decides and creates, apart from its view.

import type { CliInfo } from "../ipc/types";
import type { Services } from "../services";
import type { FitOptions } from "../../canvas/actions";
import { fitShown } from "../../canvas/actions";
import { teamRoles } from "../../board/names";
import type { Point } from "../../board/types";
import { ensureOrchestrator, orchestratorNodeId } from "../../orchestration/orchestrator";
import { spawnWiredTeam } from "../../orchestration/wiring";

export const welcomeSteps = ["Welcome", "Project", "Agents", "Start"] as const;

export type StartChoice = "starter" | "one" | "empty";

/** The starter team: roles by id, and how many consoles each gets. */
export const starterTeams: readonly { preset: string; count: number }[] = [
  { preset: "frontend", count: 2 },
  { preset: "backend", count: 2 },
  { preset: "reviewers", count: 1 },
];

/**
 * The default CLI once the detection list is in: unchanged while it is
 * installed; else the first installed row other than the shell; unchanged
 * when nothing is installed. Answers the id to switch to, or null.
 */
export function adoptedDefault(detected: readonly CliInfo[], current: string): string | null {
  if (detected.some((c) => c.id === current && c.installed)) return null;
  const first = detected.find((c) => c.installed && c.id !== "shell");
  return first && first.id !== current ? first.id : null;
}

export type WelcomeServices = Pick<Services, "board" | "placement" | "newId" | "clock" | "ui" | "onboarding">;

export const ONE_FIT_MS = 150;
export const STARTER_FIT_MS = 200;

/**
 * Creates the chosen start content, marks the welcome done and starts the
 * tour. Rejects (leaving whatever was created) when a step fails; the
 * onboarding record is then left as it was.
 */
export async function finishWelcome(
  s: WelcomeServices,
  choice: StartChoice,
  center: () => Point,
  fitView: (opts: FitOptions) => unknown,
): Promise<void> {
  const cliId = s.ui.getState().defaultCli;
  const fitLater = (ms: number, opts: FitOptions) => s.clock.setTimeout(() => fitShown(s.board, fitView, opts), ms);
  if (choice === "one") {
    await s.placement.spawnConsoles({ cliId, count: 1, center: center() });
    fitLater(ONE_FIT_MS, { padding: 0.4, duration: 400, maxZoom: 1 });
  } else if (choice === "starter") {
    ensureOrchestrator(s.board, s.newId);
    const orcId = orchestratorNodeId(s.board.getState().ws());
    if (orcId === undefined) throw new Error("Could not create the orchestrator.");
    for (const { preset, count } of starterTeams) {
      const role = teamRoles.find((r) => r.id === preset)!;
      await spawnWiredTeam(s.board, s.placement, orcId, {
        name: role.name,
        role: role.role,
        color: role.color,
        rolePrompt: role.rolePrompt,
        slots: Array<string>(count).fill(cliId),
      });
    }
    fitLater(STARTER_FIT_MS, { padding: 0.12, duration: 500 });
  }
  s.onboarding.getState().markWelcomeDone();
  s.onboarding.getState().startTour();
}
