import { describe, expect, it } from "vitest";
import { BAD_SCENE, chooseInkLayout, layerShapes, layoutInkScene, normalizeInkScene, parseInkScene, type InkScene } from "./scene";

const rect = (id: string, extra: Record<string, string> = {}) => ({ id, kind: "rect" as const, label: id, ...extra });

describe("parseInkScene", () => {
  it.each([
    [
      "prose, then a fenced block with a trailing comma and a comment",
      'Here it is:\n```json\n{"title": "T", // the title\n "shapes": [{"id": "a"}, {"id": "b"},], "edges": [{"from": "a", "to": "b"}]}\n```\nDone.',
      { title: "T", shapes: ["a", "b"], edges: 1 },
    ],
    [
      "nested under scene, links with source and target",
      'noise {"scene": {"shapes": [{"id": "x"}, {"id": "y"}], "links": [{"source": "x", "target": "y", "label": "calls"}]}} tail',
      { title: "", shapes: ["x", "y"], edges: 1 },
    ],
    [
      "a brace inside a string does not end the object",
      'x {"title": "a } b", "shapes": [{"id": "s", "label": "\\"}\\""}]}',
      { title: "a } b", shapes: ["s"], edges: 0 },
    ],
    [
      "curly quotes",
      "{\u201cshapes\u201d: [{\u201cid\u201d: \u201cq\u201d}]}",
      { title: "", shapes: ["q"], edges: 0 },
    ],
  ])("%s", (_name, answer, want) => {
    const scene = parseInkScene(answer);
    expect(scene.title).toBe(want.title);
    expect(scene.shapes.map((s) => s.id)).toEqual(want.shapes);
    expect(scene.edges).toHaveLength(want.edges);
  });

  it.each(["no json here", '{"title": "no shapes"}', "```json\n{broken\n```"])("refuses %j", (answer) => {
    expect(() => parseInkScene(answer)).toThrow(BAD_SCENE);
  });
});

describe("normalizeInkScene", () => {
  it("repairs kinds, drops dangling edges and unused groups, adds undeclared groups", () => {
    const scene = normalizeInkScene({
      title: 7,
      groups: [{ id: "unused" }, { label: "Core" }, "junk"],
      shapes: [
        { id: "a", kind: "circle", subtitle: "main.ts", group: "Core" },
        { label: "B", type: "Decision", group: "edge" },
        { id: "a", kind: "rect" },
        { id: "", label: "" },
        { id: 3, kind: "hexagon", detail: "" },
      ],
      edges: [{ from: "a", to: "B" }, { from: "a", to: "ghost" }, { from: "3", to: "3", label: "" }],
    });
    expect(scene).toEqual({
      title: "7",
      groups: [
        { id: "Core", label: "Core" },
        { id: "edge", label: "edge" },
      ],
      shapes: [
        { id: "a", kind: "ellipse", label: "a", sub: "main.ts", group: "Core" },
        { id: "B", kind: "diamond", label: "B", group: "edge" },
        { id: "3", kind: "rect", label: "3" },
      ],
      edges: [
        { from: "a", to: "B" },
        { from: "3", to: "3" },
      ],
    });
  });
});

function scene(shapes: string[], edges: Array<[string, string]>, title = ""): InkScene {
  return { title, groups: [], shapes: shapes.map((id) => rect(id)), edges: edges.map(([from, to]) => ({ from, to })) };
}

describe("layout", () => {
  it.each([
    ["a flowchart with a decision", scene(["start", "check", "yes", "no", "end"], [["start", "check"], ["check", "yes"], ["check", "no"], ["yes", "end"], ["no", "end"]]), [0, 1, 2, 2, 3]],
    ["a sequence of calls and replies", scene(["user", "api", "db"], [["user", "api"], ["api", "db"], ["db", "api"], ["api", "user"]]), [0, 1, 2]],
    ["a cycle of three", scene(["a", "b", "c"], [["a", "b"], ["b", "c"], ["c", "a"]]), [0, 1, 2]],
    ["a self-loop", scene(["a", "b"], [["a", "a"], ["a", "b"]]), [0, 1]],
  ])("%s: layers", (_name, s, layers) => {
    expect(layerShapes(s)).toEqual(layers);
    const a = chooseInkLayout(s);
    expect(chooseInkLayout(s)).toEqual(a);
    expect(a.edges).toHaveLength(s.edges.length);
    for (const e of a.edges) for (const p of [e.p0, e.c, e.p1, e.mid]) expect(Number.isFinite(p.x) && Number.isFinite(p.y)).toBe(true);
  });

  it("lays a cycle out in three layers with the closing edge pointing back up", () => {
    const l = layoutInkScene(scene(["a", "b", "c"], [["a", "b"], ["b", "c"], ["c", "a"]]), "TB");
    const [a, b, c] = l.shapes;
    expect(a!.cy).toBeLessThan(b!.cy);
    expect(b!.cy).toBeLessThan(c!.cy);
    const back = l.edges[2]!;
    expect(back.p1.y).toBeLessThan(back.p0.y);
  });

  it("bends two edges between one pair to opposite sides and a third further out", () => {
    const l = layoutInkScene(scene(["a", "b"], [["a", "b"], ["a", "b"], ["a", "b"]]), "TB");
    const offs = l.edges.map((e) => e.c.x - (l.shapes[0]!.cx + l.shapes[1]!.cx) / 2);
    expect(Math.sign(offs[0]!)).toBe(-Math.sign(offs[1]!));
    expect(Math.abs(offs[2]!)).toBeGreaterThan(Math.abs(offs[1]!));
  });

  it("uses top to bottom for two shapes; an empty scene is the smallest drawing", () => {
    expect(chooseInkLayout(scene(["a", "b"], [["a", "b"]])).shapes[1]!.cy).toBeGreaterThan(chooseInkLayout(scene(["a", "b"], [["a", "b"]])).shapes[0]!.cy);
    const empty = chooseInkLayout(scene([], []));
    expect([empty.width, empty.height]).toEqual([360, 240]);
  });

  it("keeps group frames around their members and below the title band", () => {
    const s: InkScene = {
      title: "T",
      groups: [{ id: "g", label: "G" }],
      shapes: [rect("a", { group: "g" }), rect("b", { group: "g" }), rect("c")],
      edges: [{ from: "a", to: "c" }],
    };
    const l = layoutInkScene(s, "TB");
    const g = l.groups[0]!;
    for (const b of l.shapes.slice(0, 2)) {
      expect(b.x).toBeGreaterThanOrEqual(g.x + 22);
      expect(b.y).toBeGreaterThanOrEqual(g.y + 34);
    }
    expect(g.y).toBeGreaterThan(l.titleY);
  });

  it("walks a 2,000-node chain, and chains and cycles far deeper than any call stack", () => {
    const chainOf = (n: number) => {
      const ids = Array.from({ length: n }, (_, i) => `n${i}`);
      return { ids, chain: scene(ids, ids.slice(1).map((id, i) => [ids[i]!, id])) };
    };
    const { chain } = chainOf(2000);
    const l = layoutInkScene(chain, "TB");
    expect(l.shapes[1999]!.cy).toBeGreaterThan(l.shapes[0]!.cy);
    expect(layerShapes(chain)[1999]).toBe(1999);

    const deep = chainOf(30_000);
    expect(layerShapes(deep.chain)[29_999]).toBe(29_999);
    const ring = scene(deep.ids, deep.ids.map((id, i) => [id, deep.ids[(i + 1) % deep.ids.length]!]));
    const layers = layerShapes(ring);
    expect(layers.reduce((m, v) => Math.max(m, v), 0)).toBe(29_999);
  }, 60_000);
});
