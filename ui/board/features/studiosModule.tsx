// Studio cards and their tools.

import type { ModuleDeps } from "../../app/services";
import { NoteCard } from "../studio/NoteCard";
import { Nothing, placeholderCard, placeholderPanel } from "../studio/PlaceholderCard";
import { CodeExplorer } from "../../files/code/CodeExplorer";
import { CodeFileCard } from "../../files/code/CodeFileCard";
import { GitCard } from "../../git/GitCard";
import { GitPill } from "../../git/GitPill";
import type { FeatureModule, RailTool } from "./types";

export function createStudiosModule(deps: ModuleDeps): FeatureModule {
  const add = (type: string) => () => {
    deps.addStudioNode(type);
  };
  const tools: RailTool[] = [
    { id: "studio-note", label: "Note", icon: "🗒", action: add("note") },
    { id: "studio-markdown", label: "Markdown", icon: "📝", action: add("markdown") },
    { id: "studio-code", label: "Code", icon: "⌨", action: add("code") },
    { id: "studio-web", label: "Web preview", icon: "🌐", action: add("web") },
    { id: "studio-kanban", label: "Kanban", icon: "▦", action: add("kanban") },
    { id: "studio-diagram", label: "Diagram", icon: "◇", action: add("diagram") },
    { id: "studio-image", label: "Image", icon: "🖼", action: add("image") },
    { id: "studio-git", label: "Git", icon: "⎇", action: add("git") },
    { id: "studio-calendar", label: "Calendar", icon: "▣", action: add("calendar") },
    { id: "studio-checklist", label: "Checklist", icon: "☑", action: add("checklist") },
    { id: "studio-tickets", label: "Tickets (ClickUp / Jira)", icon: "🎫", action: add("tickets") },
    { id: "studio-github", label: "GitHub", icon: "🐙", action: add("git") },
    { id: "studio-usage", label: "Usage", icon: "⚡", panel: placeholderPanel("Usage"), width: 560 },
    { id: "studio-skills", label: "Skills", icon: "✦", panel: placeholderPanel("Skills") },
    { id: "studio-document", label: "Document", icon: "📄", panel: placeholderPanel("Document") },
  ];
  return {
    nodeTypes: {
      note: NoteCard,
      markdown: placeholderCard("📝", "Markdown"),
      "md-card": placeholderCard("📄", "Markdown file"),
      "doc-card": placeholderCard("📄", "Document"),
      code: CodeExplorer,
      web: placeholderCard("🌐", "Web preview"),
      kanban: placeholderCard("▦", "Kanban"),
      diagram: placeholderCard("◇", "Diagram"),
      image: placeholderCard("🖼", "Image"),
      git: GitCard,
      calendar: placeholderCard("▣", "Calendar"),
      checklist: placeholderCard("☑", "Checklist"),
      tickets: placeholderCard("🎫", "Tickets"),
      "code-file": CodeFileCard,
    },
    tools,
    // The usage pill and the git pill.
    TopBarWidgets: [Nothing, GitPill],
    Overlays: [Nothing],
  };
}
