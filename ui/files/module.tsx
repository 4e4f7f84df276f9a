// Project files on the board: the Markdown studio and its file cards, the
// code explorer and its file cards.

import { CodeXml, FileText } from "lucide-react";
import type { CardDefinition } from "../board/features/cards";
import type { FeatureModule } from "../board/features/types";
import { lazyView } from "../board/features/lazy";

// Each card's code loads when the first such card is shown.
const MarkdownStudio = lazyView(() => import("./markdown/MarkdownStudio").then((m) => m.MarkdownStudio));
const MarkdownFileCard = lazyView(() => import("./markdown/MarkdownFileCard").then((m) => m.MarkdownFileCard));
const CodeExplorer = lazyView(() => import("./code/CodeExplorer").then((m) => m.CodeExplorer));
const CodeFileCard = lazyView(() => import("./code/CodeFileCard").then((m) => m.CodeFileCard));

export function createFilesModule(): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "markdown",
      component: MarkdownStudio,
      toolSize: { width: 560, height: 480 },
      railSize: { width: 480, height: 520 },
      tools: [{ id: "studio-markdown", label: "Markdown", icon: "📝", railIcon: FileText, order: 120 }],
      rail: { label: "Markdown", icon: FileText, order: 30 },
    },
    { type: "md-card", component: MarkdownFileCard, toolSize: { width: 380, height: 440 } },
    {
      type: "code",
      component: CodeExplorer,
      defaultData: ({ cwd }) => (cwd ? { roots: [cwd] } : {}),
      toolSize: { width: 720, height: 480 },
      railSize: { width: 680, height: 480 },
      tools: [{ id: "studio-code", label: "Code", icon: "⌨", railIcon: CodeXml, order: 130 }],
      rail: { label: "Code explorer", icon: CodeXml, order: 50 },
    },
    { type: "code-file", component: CodeFileCard, toolSize: { width: 520, height: 380 } },
  ];
  return { id: "files", cards };
}
