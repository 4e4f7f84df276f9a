import { describe, expect, it } from "vitest";
import { testServices } from "../app/testing/services";
import { guardDeletion as guard } from "./deletion";

const { cards } = testServices().services.registry;
const guardDeletion = <N extends { id: string; type?: string }, E extends { source: string; target: string; selected?: boolean }>(req: { nodes: N[]; edges: E[] }) =>
  guard(req, cards);

const term = { id: "T", type: "terminal" };
const team = { id: "F", type: "team" };
const note = { id: "N", type: "note" };
const orc = { id: "orc-abcdef", type: "orchestrator" };
const edge = (id: string, source: string, target: string, selected = false) => ({ id, source, target, selected });

describe("guardDeletion", () => {
  it("keeps terminal cards and team frames, passes other cards on", () => {
    expect(guardDeletion({ nodes: [term, note, team], edges: [] }).nodes).toEqual([note]);
  });

  it("keeps the edges of a protected card that were only listed because the card was", () => {
    const wire = edge("w", orc.id, term.id);
    const teamWire = edge("tw", orc.id, team.id);
    expect(guardDeletion({ nodes: [term, team], edges: [wire, teamWire] })).toEqual({ nodes: [], edges: [] });
  });

  it("removes an edge of a protected card when the edge itself was selected", () => {
    const wire = edge("w", orc.id, term.id, true);
    expect(guardDeletion({ nodes: [term], edges: [wire] }).edges).toEqual([wire]);
  });

  it("removes edges whose other end is really deleted, even when they touch a protected card", () => {
    const toNote = edge("a", term.id, note.id);
    const fromOrc = edge("b", orc.id, term.id);
    const out = guardDeletion({ nodes: [term, note, orc], edges: [toNote, fromOrc] });
    expect(out.nodes).toEqual([note, orc]);
    expect(out.edges).toEqual([toNote, fromOrc]);
  });

  it("passes plain selected edges and edges of deleted cards unchanged", () => {
    const a = edge("a", "x", "y", true);
    const b = edge("b", note.id, "y");
    expect(guardDeletion({ nodes: [note], edges: [a, b] }).edges).toEqual([a, b]);
  });
});
