import { expect, it } from "vitest";
import { buildLinkGraph, createSimulation, fitView, hitTest, isIndexNote, positionsOf, step, zoomAt } from "./linkGraph";
import { resolveWikiTarget } from "./vault";

// A small vault: a README at the top, one sub-folder with its own index, a
// deeper folder without one, links both ways, links in other cases and links
// that lead outside.
const VAULT = "/v";
const files: Record<string, string> = {
  "/v/README.md": "Start at [[Plan]].",
  "/v/Plan.md": "See [ideas](ideas/Ideas.md) and [[plan]] and [out](../outside.md) and [[Nowhere]].",
  "/v/Journal.md": "[[PLAN|the plan]] `[[Ideas]]`",
  "/v/ideas/index.markdown": "",
  "/v/ideas/Ideas.md": "Back to [plan](../Plan.md#top).",
  "/v/ideas/deep/Far.md": "[[Plan]]",
  "/v/broken.md": "",
};
const notes = Object.keys(files);
const read = async (p: string) => {
  if (p === "/v/broken.md") throw "/v/broken.md: Permission denied";
  return files[p]!;
};

it.each([
  ["/v/README.md", true],
  ["/v/sub/Index.MARKDOWN", true],
  ["/v/readme.txt", false],
  ["/v/my-readme.md", false],
])("isIndexNote(%s) = %s", (path, want) => {
  expect(isIndexNote(path)).toBe(want);
});

it("links index notes to their folder and sub-folder indexes, then content links in note order, each pair once", async () => {
  const links = await buildLinkGraph(notes, {
    readText: read,
    resolveWiki: (t) => resolveWikiTarget(t, notes, VAULT, ""),
  });
  const named = links.map(([a, b]) => `${notes[a]!.slice(3)} - ${notes[b]!.slice(3)}`);
  expect(named).toEqual([
    // README: every note of its folder, and the index of ideas/ (deep/ has none and is not a child of /v).
    "README.md - Plan.md",
    "README.md - Journal.md",
    "README.md - broken.md",
    "README.md - ideas/index.markdown",
    // ideas/index: its folder; deep/ holds no index note.
    "ideas/index.markdown - ideas/Ideas.md",
    // Content: Plan → Ideas (its self-link and the outside link add nothing), Journal → Plan (code stays out),
    // Ideas → Plan is the same pair, Far → Plan.
    "Plan.md - ideas/Ideas.md",
    "Journal.md - Plan.md",
    "ideas/deep/Far.md - Plan.md",
  ]);
  expect(new Set(links.flat()).size).toBe(notes.length);
  expect(links.every(([a, b]) => a !== b)).toBe(true);
});

it("stops between batches when cancelled", async () => {
  let reads = 0;
  const many = Array.from({ length: 100 }, (_, i) => `/v/n${i}.md`);
  await buildLinkGraph(many, {
    readText: async () => {
      reads++;
      return "";
    },
    resolveWiki: (t) => t,
    cancelled: () => reads >= 40,
  });
  expect(reads).toBe(40);
});

it("keeps the places of notes shown before; new notes start on the spiral", () => {
  const first = createSimulation(["/a.md", "/b.md"], [[0, 1]]);
  for (let i = 0; i < 50; i++) step(first, () => 0.5);
  const before = positionsOf(first);
  const second = createSimulation(["/a.md", "/b.md", "/c.md"], [[0, 1]], before);
  expect([second.x[0], second.y[0]]).toEqual([before.get("/a.md")!.x, before.get("/a.md")!.y]);
  const r = Math.hypot(second.x[2]!, second.y[2]!);
  expect(r).toBeCloseTo(10 * Math.sqrt(4) * Math.sqrt(2.5 / 3), 3);
  expect(Array.from(second.degree)).toEqual([1, 1, 0]);
});

it("cools down, spreads notes apart and pulls linked ones together", () => {
  const sim = createSimulation(["/a.md", "/b.md", "/c.md"], [[0, 1]]);
  let steps = 0;
  while (sim.alpha > 0.004) {
    step(sim, () => 0.5);
    steps++;
  }
  expect(steps).toBeLessThan(300);
  const d = (i: number, j: number) => Math.hypot(sim.x[i]! - sim.x[j]!, sim.y[i]! - sim.y[j]!);
  expect(d(0, 1)).toBeGreaterThan(5);
  expect(d(0, 1)).toBeLessThan(120);
});

it("zooms within 0.08 and 6 about the pointer, fits at most at 2, and hits the dot under the pointer", () => {
  let view = { x: 100, y: 100, k: 1 };
  for (let i = 0; i < 50; i++) view = zoomAt(view, 1000, 100, 100);
  expect(view.k).toBe(0.08);
  for (let i = 0; i < 50; i++) view = zoomAt(view, -1000, 30, 40);
  expect(view.k).toBe(6);
  const z = zoomAt({ x: 0, y: 0, k: 1 }, -200, 50, 50);
  expect([(50 - z.x) / z.k, (50 - z.y) / z.k]).toEqual([50, 50]);

  const sim = createSimulation(["/a.md", "/b.md"], []);
  sim.x.set([0, 10]);
  sim.y.set([0, 0]);
  const fit = fitView(sim, 400, 300);
  expect(fit.k).toBe(2);
  expect(hitTest(sim, { x: 0, y: 0, k: 1 }, 11, 1)).toBe(1);
  expect(hitTest(sim, { x: 0, y: 0, k: 1 }, 0, 40)).toBeNull();
});
