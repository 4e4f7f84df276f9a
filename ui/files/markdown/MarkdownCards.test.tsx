import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { useStore } from "zustand";
import { ServicesProvider } from "../../app/servicesContext";
import { seedBoard } from "../../app/testing/harness";
import { flushMicrotasks } from "../../app/testing/manualClock";
import { testServices } from "../../app/testing/services";
import type { CanvasNode } from "../../board/types";
import { loadHighlighter } from "../highlight";
import { MarkdownFileCard } from "./MarkdownFileCard";
import { MarkdownStudio } from "./MarkdownStudio";

// Each case mounts the canvas library with a card or two, which takes a while on a loaded machine.
vi.setConfig({ testTimeout: 20_000 });

afterEach(cleanup);
beforeAll(async () => {
  await loadHighlighter();
});

const DISK: Record<string, string> = {
  "/v/Home.md": "Go to [[plan]], read [docs](https://example.com/docs) or [the idea](sub/my%20idea.md#top). `[[ -f x ]]`",
  "/v/Plan.md": "# Plan",
  "/v/sub/my idea.md": "# Idea",
  "/v/bad.md": "caf\uFFFD",
};

function mount(nodes: CanvasNode[]) {
  const setup = testServices();
  const disk = { ...DISK };
  setup.bridge
    .handle("fs_list_files", () => ({ files: Object.keys(disk).sort(), truncated: false }))
    .handle("fs_read_text", (a) => {
      const t = disk[(a as { path: string }).path];
      if (t === undefined) throw `${(a as { path: string }).path}: No such file or directory`;
      return t;
    })
    .handle("fs_write_text", (a) => {
      const { path, content } = a as { path: string; content: string };
      disk[path] = content;
      return null;
    })
    .handle("fs_exists", (a) => (a as { path: string }).path in disk);
  seedBoard(setup.services.board, { nodes });
  const Board = () => {
    const shown = useStore(setup.services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={shown} edges={[]} nodeTypes={{ markdown: MarkdownStudio, "md-card": MarkdownFileCard }} />;
  };
  const view = render(
    <ServicesProvider services={setup.services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  const settle = () => act(() => flushMicrotasks());
  const node = (id: string) => setup.services.board.getState().ws()!.nodes.find((n) => n.id === id)!;
  return { ...setup, ...view, disk, settle, node };
}

const studio = (data: Record<string, unknown>): CanvasNode => ({
  id: "md000001",
  type: "markdown",
  position: { x: 0, y: 0 },
  data,
  width: 560,
  height: 480,
});

it("follows wiki links and file links inside the card and hands web links to the system opener", async () => {
  const t = mount([studio({ folder: "/v", path: "/v/Home.md" })]);
  await t.settle();
  expect([...t.container.querySelectorAll(".md-file")].map((f) => f.textContent)).toEqual(["bad", "Home", "Plan"]);
  expect(t.container.querySelector(".st-prose code")!.textContent).toBe("[[ -f x ]]");

  const link = (text: string) => [...t.container.querySelectorAll(".st-prose a")].find((a) => a.textContent === text)!;
  const web = new MouseEvent("click", { bubbles: true, cancelable: true });
  link("docs").dispatchEvent(web);
  await t.settle();
  expect(web.defaultPrevented).toBe(true);
  expect(t.bridge.argsOf("plugin:opener|open_url")).toEqual([{ url: "https://example.com/docs" }]);
  expect(t.node("md000001").data.path).toBe("/v/Home.md");

  fireEvent.click(link("the idea"));
  await t.settle();
  expect(t.node("md000001").data.path).toBe("/v/sub/my idea.md");
  expect(t.container.querySelector(".st-prose h1")!.textContent).toBe("Idea");

  act(() => t.services.board.getState().updateNodeData("md000001", { path: "/v/Home.md" }));
  await t.settle();
  fireEvent.click(link("plan"));
  await t.settle();
  expect(t.node("md000001").data.path).toBe("/v/Plan.md");
  expect(t.container.querySelector(".st-title")!.textContent).toBe("Plan");
});

it("writes typed text at once when the card closes, before the automatic save", async () => {
  const t = mount([studio({ folder: "/v", path: "/v/Plan.md", tab: "edit" })]);
  await t.settle();
  const area = t.container.querySelector("textarea.md-editor") as HTMLTextAreaElement;
  fireEvent.change(area, { target: { value: "# Plan\nlast words" } });
  expect(t.container.querySelector(".md-state")!.textContent).toBe("● Edited");
  await act(async () => {
    await t.services.board.getState().removeNode("md000001");
    await flushMicrotasks();
  });
  expect(t.bridge.argsOf("fs_write_text")).toEqual([{ path: "/v/Plan.md", content: "# Plan\nlast words" }]);
});

it("saves on the save shortcut without passing it on, and on leaving the editor", async () => {
  const t = mount([studio({ path: "/v/Plan.md", tab: "edit" })]);
  await t.settle();
  const area = t.container.querySelector("textarea.md-editor") as HTMLTextAreaElement;
  let reachedWindow = false;
  const onKey = () => (reachedWindow = true);
  window.addEventListener("keydown", onKey);
  fireEvent.change(area, { target: { value: "one" } });
  fireEvent.keyDown(area, { key: "s", ctrlKey: true });
  await t.settle();
  window.removeEventListener("keydown", onKey);
  expect(reachedWindow).toBe(false);
  fireEvent.change(area, { target: { value: "one two" } });
  fireEvent.blur(area);
  await t.settle();
  expect(t.bridge.argsOf("fs_write_text").map((a) => (a as { content: string }).content)).toEqual(["one", "one two"]);
  expect(t.container.querySelector(".md-state")!.textContent).toBe("✓ Saved");
});

it("shows a file that did not decode read-only with a notice", async () => {
  const t = mount([studio({ path: "/v/bad.md", tab: "edit" })]);
  await t.settle();
  expect(t.container.querySelector(".md-notice")!.textContent).toMatch(/not valid UTF-8/);
  expect((t.container.querySelector("textarea.md-editor") as HTMLTextAreaElement).readOnly).toBe(true);
});

it("a file card opens its links in place, and Open in Studio reuses the studio on its vault", async () => {
  const card: CanvasNode = {
    id: "card0001",
    type: "md-card",
    position: { x: 900, y: 0 },
    data: { path: "/v/Home.md", folder: "/v" },
    width: 380,
    height: 440,
  };
  const t = mount([studio({ folder: "/v", path: "/v/Plan.md", tab: "source" }), card]);
  await t.settle();
  const body = t.container.querySelector(".react-flow__node-md-card")!;
  expect(body.querySelector(".st-title")!.textContent).toBe("Home");
  const link = (text: string) => [...body.querySelectorAll(".st-prose a")].find((a) => a.textContent === text)!;
  fireEvent.click(link("docs"));
  await t.settle();
  expect(t.bridge.argsOf("plugin:opener|open_url")).toEqual([{ url: "https://example.com/docs" }]);
  fireEvent.click(link("the idea"));
  await t.settle();
  expect(t.node("card0001").data.path).toBe("/v/sub/my idea.md");

  fireEvent.click([...body.querySelectorAll("button")].find((b) => b.textContent === "Open in Studio")!);
  expect(t.node("md000001").data).toEqual({ folder: "/v", path: "/v/sub/my idea.md", tab: "reading" });
  expect(t.services.board.getState().ws()!.nodes).toHaveLength(2);
});
