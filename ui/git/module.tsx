// Git on the board: the git card (added by the Git and the GitHub tools
// alike) and the git pill in the top bar.

import { GitBranch, GitPullRequest } from "lucide-react";
import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule } from "../board/features/types";
import { lazyView } from "../board/features/lazy";
import { GitPill } from "./GitPill";

export function createGitModule(): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "git",
      // The card's code loads when the first git card is shown.
      component: lazyView(() => import("./GitCard").then((m) => m.GitCard)),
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
  return { id: "git", cards, topBar: [{ id: "git-pill", order: 30, component: GitPill }] };
}
