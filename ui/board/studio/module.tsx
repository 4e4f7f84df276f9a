// The studio cards of the board itself: note, web preview, kanban, diagram,
// image, calendar and checklist. A card still shown as a placeholder gets its
// real component by swapping `component` in its definition.

import { Calendar, CalendarDays, Globe, Image, ListChecks, SquareKanban, StickyNote, Workflow } from "lucide-react";
import type { CardDefinition } from "../features/cards";
import type { FeatureModule } from "../features/types";
import { lazyView } from "../features/lazy";

// Each card's code loads when the first such card is shown.
const NoteCard = lazyView(() => import("./NoteCard").then((m) => m.NoteCard));
const WebPreviewCard = lazyView(() => import("./web/WebPreviewCard").then((m) => m.WebPreviewCard));
const KanbanCard = lazyView(() => import("./kanban/KanbanCard").then((m) => m.KanbanCard));
const DiagramCard = lazyView(() => import("./diagram/DiagramCard").then((m) => m.DiagramCard));
const ImageCard = lazyView(() => import("./image/ImageCard").then((m) => m.ImageCard));
const CalendarCard = lazyView(() => import("./calendar/CalendarCard").then((m) => m.CalendarCard));
const ChecklistCard = lazyView(() => import("./checklist/ChecklistCard").then((m) => m.ChecklistCard));

export function createStudioModule(): FeatureModule {
  const cards: CardDefinition[] = [
    {
      type: "note",
      component: NoteCard,
      toolSize: { width: 260, height: 220 },
      railSize: { width: 260, height: 200 },
      tools: [{ id: "studio-note", label: "Note", icon: "🗒", railIcon: StickyNote, order: 110 }],
      rail: { label: "Sticky note", icon: StickyNote, order: 20 },
    },
    {
      type: "web",
      component: WebPreviewCard,
      defaultData: () => ({ url: "http://localhost:3000" }),
      toolSize: { width: 640, height: 460 },
      railSize: { width: 640, height: 440 },
      tools: [{ id: "studio-web", label: "Web preview", icon: "🌐", railIcon: Globe, order: 140 }],
      rail: { label: "Web preview", icon: Globe, order: 40 },
    },
    {
      type: "kanban",
      component: KanbanCard,
      toolSize: { width: 760, height: 420 },
      railSize: { width: 720, height: 420 },
      tools: [{ id: "studio-kanban", label: "Kanban", icon: "▦", railIcon: SquareKanban, order: 150 }],
      rail: { label: "Kanban", icon: SquareKanban, order: 60 },
    },
    {
      type: "diagram",
      component: DiagramCard,
      toolSize: { width: 600, height: 460 },
      railSize: { width: 560, height: 420 },
      tools: [{ id: "studio-diagram", label: "Diagram", icon: "◇", railIcon: Workflow, order: 160 }],
      rail: { label: "Diagram", icon: Workflow, order: 70 },
    },
    {
      type: "image",
      component: ImageCard,
      toolSize: { width: 420, height: 340 },
      railSize: { width: 400, height: 300 },
      tools: [{ id: "studio-image", label: "Image", icon: "🖼", railIcon: Image, order: 170 }],
      rail: { label: "Image", icon: Image, order: 80 },
    },
    {
      type: "calendar",
      component: CalendarCard,
      toolSize: { width: 720, height: 520 },
      railSize: { width: 720, height: 520 },
      tools: [{ id: "studio-calendar", label: "Calendar", icon: "▣", railIcon: Calendar, order: 190 }],
      rail: { label: "Calendar", icon: CalendarDays, order: 100 },
    },
    {
      type: "checklist",
      component: ChecklistCard,
      toolSize: { width: 340, height: 420 },
      railSize: { width: 340, height: 420 },
      tools: [{ id: "studio-checklist", label: "Checklist", icon: "☑", railIcon: ListChecks, order: 200 }],
      rail: { label: "Checklist", icon: ListChecks, order: 110 },
    },
  ];
  return { id: "studio", cards };
}
