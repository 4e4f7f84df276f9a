import { expect, it } from "vitest";
import { boardHarness, seedBoard } from "../../app/testing/harness";
import type { CanvasNode } from "../../board/types";
import { openInCodeExplorer, pinFileCard } from "./placement";

const node = (id: string, type: string, data: Record<string, unknown>, x = 0, y = 0): CanvasNode => ({
  id,
  type,
  position: { x, y },
  data,
  width: 520,
  height: 380,
});

it("opens a file in the workspace's explorer, adding its folder as a root when no root holds it", () => {
  const { board } = boardHarness();
  seedBoard(board, { cwd: "/p", nodes: [node("code0001", "code", { root: "/p" }), node("file0001", "code-file", { path: "/elsewhere/x.ts" })] });
  openInCodeExplorer(board, "/elsewhere/x.ts", "file0001");
  const [explorer, card] = board.getState().ws()!.nodes;
  expect(explorer!.data).toEqual({ roots: ["/p", "/elsewhere"], file: "/elsewhere/x.ts" });
  expect([explorer!.selected, card!.selected]).toEqual([true, false]);
  openInCodeExplorer(board, "/p/src/a.ts");
  expect(board.getState().ws()!.nodes[0]!.data).toEqual({ roots: ["/p", "/elsewhere"], file: "/p/src/a.ts" });
});

it("without an explorer adds one below the card, rooted at the workspace folder when the file lies in it", () => {
  const { board } = boardHarness();
  seedBoard(board, { cwd: "/p", nodes: [node("file0001", "code-file", { path: "/p/a.ts" }, 100, 50)] });
  const id = openInCodeExplorer(board, "/p/a.ts", "file0001");
  const added = board.getState().ws()!.nodes.find((n) => n.id === id)!;
  expect(added).toMatchObject({ type: "code", data: { roots: ["/p"], file: "/p/a.ts" }, position: { x: 100, y: 470 }, width: 720, height: 480 });
  const other = openInCodeExplorer(board, "/q/b.ts");
  expect(other).toBe(id);
});

it("pins a file 40 to the right of its explorer, at the explorer's top", () => {
  const { board } = boardHarness();
  seedBoard(board, { cwd: "/p", nodes: [{ ...node("code0001", "code", { roots: ["/p"] }, 10, 20), width: 720 }] });
  const id = pinFileCard(board, "/p/a.ts", "code0001");
  expect(board.getState().ws()!.nodes.find((n) => n.id === id)).toMatchObject({
    type: "code-file",
    data: { path: "/p/a.ts" },
    position: { x: 770, y: 20 },
    width: 520,
    height: 380,
  });
});
