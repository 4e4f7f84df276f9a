import { describe, expect, it, vi } from "vitest";
import { testServices } from "../../app/testing/services";
import { drawerWidth, findTool, mergeModules } from "./registry";
import type { FeatureModule } from "./types";

const C = (name: string) => {
  const f = () => null;
  Object.defineProperty(f, "name", { value: name });
  return f;
};

const noAdd = { addCard: () => {} };

describe("mergeModules", () => {
  it("collects each kind of part over the modules, in order, tools, rail buttons and slots by their order", () => {
    const h1 = vi.fn(async () => false);
    const h3 = vi.fn(async () => true);
    const a: FeatureModule = {
      id: "a",
      cards: [
        { type: "note", component: C("A.note"), toolSize: { width: 1, height: 2 }, tools: [{ id: "add-note", label: "N", icon: "n", order: 30 }] },
        { type: "pad", component: C("A.pad"), railSize: { width: 3, height: 4 }, rail: { label: "Pad", icon: C("I"), order: 2 } },
      ],
      edgeTypes: { wire: C("A.wire") },
      tools: [{ id: "a1", label: "A1", icon: "a", order: 10 }],
      Engine: C("A.Engine"),
      topBar: [{ id: "late", order: 9, component: C("A.w") }],
      overlays: [{ id: "a-o", order: 1, component: C("A.o") }],
      commandHandler: h1,
    };
    const b: FeatureModule = {
      id: "b",
      cards: [{ type: "slab", component: C("B.slab"), railSize: { width: 5, height: 6 }, rail: { label: "Slab", icon: C("I"), order: 1 } }],
      tools: [{ id: "b1", label: "B1", icon: "b", order: 20 }],
      overlays: [{ id: "b-o", order: 1, component: C("B.o") }],
    };
    const c: FeatureModule = { id: "c", Engine: C("C.Engine"), topBar: [{ id: "early", order: 1, component: C("C.w") }], commandHandler: h3 };
    const added: string[] = [];
    const r = mergeModules([a, b, c], { addCard: (t) => added.push(t) });
    expect(Object.entries(r.nodeTypes).map(([k, v]) => [k, v.name])).toEqual([
      ["note", "A.note"],
      ["pad", "A.pad"],
      ["slab", "B.slab"],
    ]);
    expect(Object.keys(r.cards)).toEqual(["note", "pad", "slab"]);
    expect(r.tools.map((t) => t.id)).toEqual(["a1", "b1", "add-note"]);
    r.tools[2]!.action!();
    expect(added).toEqual(["note"]);
    expect(r.railKinds).toEqual([
      { kind: "slab", label: "Slab", icon: expect.any(Function), w: 5, h: 6 },
      { kind: "pad", label: "Pad", icon: expect.any(Function), w: 3, h: 4 },
    ]);
    expect(r.engines.map((e) => e.name)).toEqual(["A.Engine", "C.Engine"]);
    expect(r.topBarWidgets.map((s) => s.id)).toEqual(["early", "late"]);
    expect(r.overlays.map((s) => s.id)).toEqual(["a-o", "b-o"]);
    expect(r.commandHandlers).toEqual([h1, h3]);
  });

  it.each<[string, FeatureModule, string]>([
    ["a node type", { id: "two", cards: [{ type: "note", component: C("x") }] }, 'node type "note" is contributed twice (modules "one" and "two")'],
    ["a tool id", { id: "two", tools: [{ id: "studio-note", label: "x", icon: "x" }] }, 'tool id "studio-note" is contributed twice (modules "one" and "two")'],
    ["a slot", { id: "two", overlays: [{ id: "pill", order: 0, component: C("x") }] }, 'slot "pill" is contributed twice (modules "one" and "two")'],
    ["an edge type", { id: "two", edgeTypes: { wire: C("x") } }, 'edge type "wire" is contributed twice (modules "one" and "two")'],
  ])("refuses %s that two modules contribute", (_what, second, message) => {
    const first: FeatureModule = {
      id: "one",
      cards: [{ type: "note", component: C("n"), toolSize: { width: 1, height: 1 }, tools: [{ id: "studio-note", label: "Note", icon: "n" }] }],
      edgeTypes: { wire: C("w") },
      topBar: [{ id: "pill", order: 0, component: C("p") }],
    };
    expect(() => mergeModules([first, second], noAdd)).toThrow(message);
  });

  it("refuses a card whose tools or rail button would add it without a size", () => {
    const tool = { id: "t", label: "T", icon: "t" };
    expect(() => mergeModules([{ id: "m", cards: [{ type: "x", component: C("x"), tools: [tool] }] }], noAdd)).toThrow(
      'card "x" of module "m" has tools but no toolSize',
    );
    const rail = { label: "X", icon: C("i"), order: 1 };
    expect(() => mergeModules([{ id: "m", cards: [{ type: "x", component: C("x"), rail }] }], noAdd)).toThrow(
      'card "x" of module "m" has a rail button but no railSize',
    );
  });
});

describe("drawerWidth", () => {
  const { registry } = testServices().services;
  it.each([
    ["studio-usage", 560],
    ["studio-document", 900],
    ["loops", 400],
    ["settings", 400],
  ])("%s is %i wide", (id, width) => {
    expect(drawerWidth(findTool(registry.tools, id), id)).toBe(width);
  });

  it("is 0 when closed", () => {
    expect(drawerWidth(undefined, null)).toBe(0);
  });
});
