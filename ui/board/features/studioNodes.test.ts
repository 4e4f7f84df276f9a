import { describe, expect, it } from "vitest";
import { testServices } from "../../app/testing/services";
import { seedBoard } from "../../app/testing/harness";
import { defaultNodePosition } from "../studio/helpers";

describe("addStudioNode", () => {
  it("offers 120, 168, 216, 264, 312 and 120 again on both axes", () => {
    expect([0, 1, 2, 3, 4, 5].map((n) => defaultNodePosition(n).x)).toEqual([120, 168, 216, 264, 312, 120]);
  });

  it("adds cards with their default size and data, moved off the cards already there", () => {
    const { services } = testServices();
    seedBoard(services.board, { cwd: "/repo" });
    const first = services.addStudioNode("git");
    const second = services.addStudioNode("code", { file: "/repo/a.ts" });
    const nodes = services.board.getState().ws()!.nodes;
    expect(nodes[0]).toMatchObject({ id: first, type: "git", data: { repo: "/repo" }, position: { x: 120, y: 120 }, width: 460, height: 520 });
    // Offered at (168,168), it overlaps the git card and walks right until clear of it.
    expect(nodes[1]).toMatchObject({ id: second, type: "code", data: { roots: ["/repo"], file: "/repo/a.ts" }, width: 720, height: 480 });
    expect(nodes[1]!.position.x).toBeGreaterThanOrEqual(120 + 460 + 20);
  });

  it("git and github add the same card; an empty folder gives no roots or repository; web opens localhost:3000", () => {
    const { services } = testServices();
    seedBoard(services.board, { cwd: "" });
    for (const id of ["studio-git", "studio-github", "studio-code", "studio-web"]) services.ui.getState().openTool(id);
    const nodes = services.board.getState().ws()!.nodes;
    expect(nodes.map((n) => [n.type, n.data])).toEqual([
      ["git", {}],
      ["git", {}],
      ["code", {}],
      ["web", { url: "http://localhost:3000" }],
    ]);
  });
});
