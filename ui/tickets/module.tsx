// Tickets from ClickUp and Jira on the board.

import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule, ModuleDeps } from "../board/features/types";
import { lazyView } from "../board/features/lazy";
import type { TicketDispatch } from "./TicketsCard";

/** Tickets reach the orchestrator through the planner, which also records what a console was sent. */
export function ticketDispatch(planner: Pick<ModuleDeps["planner"], "planCommand" | "markSent">): TicketDispatch {
  return {
    planCommand: (order) => planner.planCommand(order),
    markSent: (consoleId, text) => planner.markSent([{ id: consoleId, text }]),
  };
}

export function createTicketsModule(deps: Pick<ModuleDeps, "planner">): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "tickets",
      // The card's code loads when the first tickets card is shown.
      component: lazyView(() => import("./TicketsCard").then((m) => m.makeTicketsCard(ticketDispatch(deps.planner)))),
      defaultData: () => ({ provider: "clickup", query: "", mine: true, sent: {} }),
      toolSize: { width: 460, height: 560 },
      tools: [{ id: "studio-tickets", label: "Tickets (ClickUp / Jira)", icon: "🎫", order: 210 }],
    },
  ];
  return { id: "tickets", cards };
}
