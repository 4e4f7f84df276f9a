import { describe, expect, it, vi } from "vitest";
import { testServices } from "../../app/testing/services";
import { drawerWidth, findTool, mergeModules } from "./registry";
import type { FeatureModule } from "./types";

const C = (name: string) => {
  const f = () => null;
  Object.defineProperty(f, "name", { value: name });
  return f;
};

describe("mergeModules", () => {
  it("merges maps key by key with the later module winning and collects lists in module order", () => {
    const h1 = vi.fn(async () => false);
    const h3 = vi.fn(async () => true);
    const a: FeatureModule = {
      nodeTypes: { note: C("A.note"), shared: C("A.shared") },
      edgeTypes: { wire: C("A.wire") },
      tools: [{ id: "a1", label: "A1", icon: "a" }],
      Engine: C("A.Engine"),
      TopBarWidgets: [C("A.w")],
      Overlays: [C("A.o")],
      commandHandler: h1,
    };
    const b: FeatureModule = { nodeTypes: { shared: C("B.shared") }, tools: [{ id: "b1", label: "B1", icon: "b" }], Overlays: [C("B.o")] };
    const c: FeatureModule = { Engine: C("C.Engine"), TopBarWidgets: [C("C.w")], commandHandler: h3 };
    const r = mergeModules([a, b, c]);
    expect(Object.entries(r.nodeTypes).map(([k, v]) => [k, v.name])).toEqual([
      ["note", "A.note"],
      ["shared", "B.shared"],
    ]);
    expect(r.tools.map((t) => t.id)).toEqual(["a1", "b1"]);
    expect(r.engines.map((e) => e.name)).toEqual(["A.Engine", "C.Engine"]);
    expect(r.topBarWidgets.map((e) => e.name)).toEqual(["A.w", "C.w"]);
    expect(r.overlays.map((e) => e.name)).toEqual(["A.o", "B.o"]);
    expect(r.commandHandlers).toEqual([h1, h3]);
  });

  it("the application's registry lists the five orchestration tools, then the fifteen studio tools", () => {
    const { registry } = testServices().services;
    expect(registry.tools.map((t) => t.id)).toEqual([
      "orchestrator", "mission-map", "loops", "handoff", "memory",
      "studio-note", "studio-markdown", "studio-code", "studio-web", "studio-kanban", "studio-diagram",
      "studio-image", "studio-git", "studio-calendar", "studio-checklist", "studio-tickets", "studio-github",
      "studio-usage", "studio-skills", "studio-document",
    ]);
    expect(Object.keys(registry.nodeTypes).sort()).toEqual(
      [
        "orchestrator", "memory", "note", "markdown", "md-card", "doc-card", "code", "web", "kanban", "diagram",
        "image", "git", "calendar", "checklist", "tickets", "code-file", "shape", "ink", "text",
      ].sort(),
    );
    expect(Object.keys(registry.edgeTypes)).toEqual(["wire"]);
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
