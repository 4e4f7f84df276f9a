import { describe, expect, it } from "vitest";
import { seedBoard } from "../../app/testing/harness";
import { testServices } from "../../app/testing/services";

// Where each card starts, from the tools (and addStudioNode) and from the left rail.
const SIZES: [type: string, tool: [number, number], rail: [number, number] | null][] = [
  ["note", [260, 220], [260, 200]],
  ["markdown", [560, 480], [480, 520]],
  ["md-card", [380, 440], null],
  ["doc-card", [440, 560], null],
  ["code", [720, 480], [680, 480]],
  ["web", [640, 460], [640, 440]],
  ["kanban", [760, 420], [720, 420]],
  ["diagram", [600, 460], [560, 420]],
  ["image", [420, 340], [400, 300]],
  ["git", [460, 520], [420, 420]],
  ["calendar", [720, 520], [720, 520]],
  ["checklist", [340, 420], [340, 420]],
  ["tickets", [460, 560], null],
  ["code-file", [520, 380], null],
  ["orchestrator", [340, 460], [420, 480]],
];

describe("card definitions", () => {
  const { registry } = testServices().services;

  it("every registered type has a component; every card a tool or the rail adds has the size for that road", () => {
    for (const [type, card] of Object.entries(registry.cards)) {
      expect(registry.nodeTypes[type], type).toBe(card.component);
      expect(card.component, type).toBeTruthy();
      if (card.tools?.length) expect(card.toolSize, type).toBeDefined();
    }
    for (const k of registry.railKinds) {
      expect(registry.cards[k.kind], k.kind).toBeDefined();
      expect(k.w * k.h, k.kind).toBeGreaterThan(0);
    }
    // Terminal cards and team frames are cards like the others.
    expect(registry.cards.terminal?.keyDeletable).toBe(false);
    expect(registry.cards.team?.keyDeletable).toBe(false);
  });

  it.each(SIZES)("%s starts at its tool size from addStudioNode and at its rail size from the rail", (type, [w, h], rail) => {
    const { services } = testServices();
    seedBoard(services.board);
    const id = services.addStudioNode(type);
    expect(services.board.getState().ws()!.nodes.find((n) => n.id === id)).toMatchObject({ type, width: w, height: h });
    const kind = services.registry.railKinds.find((k) => k.kind === type);
    expect(kind ? [kind.w, kind.h] : null).toEqual(rail);
  });

  it("every card tool adds a registered card at its tool size", () => {
    const { services } = testServices();
    seedBoard(services.board);
    const cardTools = services.registry.tools.filter((t) => t.id.startsWith("studio-") && !t.panel);
    expect(cardTools).toHaveLength(12);
    for (const t of cardTools) {
      services.ui.getState().openTool(t.id);
      const node = services.board.getState().ws()!.nodes.at(-1)!;
      const card = services.registry.cards[node.type!];
      expect(card?.toolSize, t.id).toBeDefined();
      expect([node.width, node.height], t.id).toEqual([card!.toolSize!.width, card!.toolSize!.height]);
    }
  });

  it("the tools menu holds the five orchestration tools first, then the fifteen studio tools", () => {
    const ids = registry.tools.map((t) => t.id);
    expect(ids).toHaveLength(20);
    expect(ids.slice(0, 5)).toEqual(["orchestrator", "mission-map", "loops", "handoff", "memory"]);
    expect(ids.slice(5).every((id) => id.startsWith("studio-"))).toBe(true);
  });
});
