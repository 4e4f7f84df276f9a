// Terminal cards and team frames, and the engine that follows the consoles'
// output. Both card types are kept from the Delete key: a terminal card
// closes through its own button (which stops the agent) and a frame is
// dissolved from its menu.

import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule } from "../board/features/types";
import { TERMINAL_SIZE } from "../board/boardStore";
import { TeamFrame } from "../canvas/TeamFrame";
import { TerminalCard } from "../canvas/TerminalCard";
import { ConsoleEventsEngine } from "./ConsoleEventsEngine";

export function createTerminalsModule(): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "terminal",
      component: TerminalCard,
      toolSize: TERMINAL_SIZE,
      dragHandle: ".term-drag",
      keyDeletable: false,
      wirable: true,
      minimap: { fill: "var(--accent)" },
    },
    {
      // Sized around its members (fitTeamFrames), beneath every card.
      type: "team",
      component: TeamFrame,
      dragHandle: ".team-header",
      keyDeletable: false,
      layer: "back",
      wirable: true,
      minimap: { fill: "transparent", stroke: "var(--border-strong)" },
    },
  ];
  return { id: "terminals", cards, Engine: ConsoleEventsEngine };
}
