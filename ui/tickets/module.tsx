// Tickets from ClickUp and Jira on the board.

import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule, ModuleDeps } from "../board/features/types";
import { makeTicketsCard, type TicketDispatch } from "./TicketsCard";

export type TicketsModuleDeps = Pick<ModuleDeps, "board" | "clock"> & {
  /** The planner's entry for one order typed to the orchestrator, when there is a planner. */
  planCommand?: (order: string) => Promise<void>;
};

/**
 * How tickets reach the agents. Without a planner, an order for the
 * orchestrator goes as it is to every agent of the shown workspace (shells
 * excepted) through the board's sanitised `sendToConsole`.
 */
export function ticketDispatch(deps: TicketsModuleDeps): TicketDispatch {
  const { board, clock } = deps;
  const markSent = (consoleId: string, text: string) =>
    board.getState().updateConsole(consoleId, { task: { text, state: "sent", at: clock.now() } });
  const sendToAgents = async (order: string) => {
    const agents = board.getState().activeConsoles().filter((c) => c.cliId !== "shell");
    if (agents.length === 0) throw new Error("no agents on this board");
    const results = await Promise.allSettled(agents.map((c) => board.getState().sendToConsole(c.id, order)));
    results.forEach((r, i) => {
      if (r.status === "fulfilled") markSent(agents[i]!.id, order);
    });
    const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
    if (failed) throw failed.reason;
  };
  return { planCommand: deps.planCommand ?? sendToAgents, markSent };
}

export function createTicketsModule(deps: TicketsModuleDeps): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "tickets",
      component: makeTicketsCard(ticketDispatch(deps)),
      defaultData: () => ({ provider: "clickup", query: "", mine: true, sent: {} }),
      toolSize: { width: 460, height: 560 },
      tools: [{ id: "studio-tickets", label: "Tickets (ClickUp / Jira)", icon: "🎫", order: 210 }],
    },
  ];
  return { id: "tickets", cards };
}
