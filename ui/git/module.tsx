// Git on the board: the git card (added by the Git and the GitHub tools
// alike) and the git pill over the stage. Placeholders until the real card
// and pill land: swap the definition's `component` and the slot's.

import { GitBranch, GitPullRequest } from "lucide-react";
import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule } from "../board/features/types";
import { Nothing, placeholderCard } from "../board/studio/PlaceholderCard";

export function createGitModule(): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "git",
      component: placeholderCard("⎇", "Git"),
      defaultData: ({ cwd }) => (cwd ? { repo: cwd } : {}),
      toolSize: { width: 460, height: 520 },
      railSize: { width: 420, height: 420 },
      tools: [
        { id: "studio-git", label: "Git", icon: "⎇", railIcon: GitBranch, order: 180 },
        { id: "studio-github", label: "GitHub", icon: "🐙", railIcon: GitPullRequest, order: 220 },
      ],
      rail: { label: "Git", icon: GitBranch, order: 90 },
    },
  ];
  return { id: "git", cards, overlays: [{ id: "git-pill", order: 40, component: Nothing }] };
}
