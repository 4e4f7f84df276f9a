// Tickets from ClickUp and Jira on the board. The card is a placeholder until
// the real one lands: swap the definition's `component`.

import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule } from "../board/features/types";
import { placeholderCard } from "../board/studio/PlaceholderCard";

export function createTicketsModule(): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "tickets",
      component: placeholderCard("🎫", "Tickets"),
      toolSize: { width: 460, height: 560 },
      tools: [{ id: "studio-tickets", label: "Tickets (ClickUp / Jira)", icon: "🎫", order: 210 }],
    },
  ];
  return { id: "tickets", cards };
}
