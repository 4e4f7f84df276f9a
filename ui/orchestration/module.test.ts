import type { ComponentType } from "react";
import { describe, expect, it } from "vitest";
import { consoleFixture, seedBoard } from "../app/testing/harness";
import { testServices } from "../app/testing/services";
import { createOrchestrationModule } from "./module";
import { WireEdge } from "./WireEdge";

// A stand-in of a part not yet built would carry one of these names.
const isStandIn = (c: unknown) => /^(Placeholder|Nothing$)/.test((c as ComponentType).displayName ?? (c as ComponentType).name ?? "");

describe("orchestration module", () => {
  const { services } = testServices();
  const m = createOrchestrationModule(services);
  const entries: [string, unknown][] = [
    ...(m.cards ?? []).map((c): [string, unknown] => [`card ${c.type}`, c.component]),
    ...Object.entries(m.edgeTypes ?? {}).map(([k, e]): [string, unknown] => [`edge ${k}`, e]),
    ...(m.tools ?? []).map((t): [string, unknown] => [`tool ${t.id}`, t.panel ?? t.action]),
    ...(m.topBar ?? []).map((s): [string, unknown] => [`top bar ${s.id}`, s.component]),
    ...(m.overlays ?? []).map((s): [string, unknown] => [`overlay ${s.id}`, s.component]),
    ["engine", m.Engine],
    ["command handler", m.commandHandler],
  ];

  it.each(entries)("%s is a real part", (_, part) => {
    expect(typeof part).toBe("function");
    expect(isStandIn(part)).toBe(false);
  });

  it("registers the cards, the wire, the counters and the three overlays in order", () => {
    expect((m.cards ?? []).map((c) => c.type)).toEqual(["orchestrator", "memory", "doc-card"]);
    expect(m.edgeTypes).toEqual({ wire: WireEdge });
    expect(m.topBar?.map((s) => s.id)).toEqual(["status-counters"]);
    expect(m.overlays?.map((s) => s.id)).toEqual(["orchestrator-hud", "voice-card", "mission-map"]);
  });

  it("the Orchestrator tool adds the card at its definition's size once, and the Loops badge counts active loops", () => {
    seedBoard(services.board, {
      consoles: { a: consoleFixture("a") },
      loops: [
        { id: "l1", active: true } as never,
        { id: "l2", active: false } as never,
      ],
    });
    const tool = (id: string) => m.tools!.find((t) => t.id === id)!;
    const size = m.cards!.find((c) => c.type === "orchestrator")!.toolSize;
    tool("orchestrator").action!();
    tool("orchestrator").action!();
    const orcs = services.board.getState().ws()!.nodes.filter((n) => n.type === "orchestrator");
    expect(orcs).toHaveLength(1);
    expect({ width: orcs[0]!.width, height: orcs[0]!.height }).toEqual(size);
    expect(tool("loops").badge!(services.board.getState())).toBe(1);
  });
});
