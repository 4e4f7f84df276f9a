import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { afterEach, expect, it, vi } from "vitest";
import { useStore } from "zustand";
import { ServicesProvider } from "../../app/servicesContext";
import { seedBoard } from "../../app/testing/harness";
import { flushMicrotasks } from "../../app/testing/manualClock";
import { testServices } from "../../app/testing/services";
import type { CanvasNode } from "../../board/types";
import { DocCard } from "./DocCard";
import { DocumentStudio } from "./DocumentStudio";

vi.setConfig({ testTimeout: 20_000 });
afterEach(cleanup);

const DOC = "/home/ada/project/.rill-harbor/docs/readme.md";

function setup(disk: Record<string, string>) {
  const t = testServices();
  t.bridge
    .handle("fs_read_text", (a) => {
      const p = (a as { path: string }).path;
      if (!(p in disk)) throw `${p}: No such file or directory`;
      return disk[p];
    })
    .handle("fs_write_text", (a) => {
      const { path, content } = a as { path: string; content: string };
      disk[path] = content;
      return null;
    })
    .answer("fs_read_dir", [])
    .answer("state_load", null)
    .answer("cli_detect", [])
    .answer("llm_stream", null);
  return t;
}

const card = (data: Record<string, unknown>): CanvasNode => ({
  id: "doc00001",
  type: "doc-card",
  position: { x: 0, y: 0 },
  data,
  width: 440,
  height: 560,
});

function mountCard(disk: Record<string, string>, data: Record<string, unknown>) {
  const t = setup(disk);
  seedBoard(t.services.board, { nodes: [card(data)] });
  const Board = () => {
    const nodes = useStore(t.services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={nodes} edges={[]} nodeTypes={{ "doc-card": DocCard }} />;
  };
  const view = render(
    <ServicesProvider services={t.services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  return { ...t, ...view, settle: () => act(() => flushMicrotasks()) };
}

it("the document card reads its file, keeps its title from the data and reloads from disk", async () => {
  const disk: Record<string, string> = { [DOC]: "No heading here, just words." };
  const t = mountCard(disk, { path: DOC, title: "Stored title" });
  await t.settle();
  const text = () => t.container.querySelector(".st-header")!.textContent;
  expect(text()).toContain("Document · Claude");
  expect(text()).toContain("Stored title");
  expect(t.container.querySelector(".doc-card-body")!.textContent).toContain("just words");
  expect(t.container.textContent).toContain("5 words · ~1 min");

  delete disk[DOC];
  fireEvent.click(t.getByTitle("Reload from disk"));
  await t.settle();
  expect(t.container.querySelector(".doc-card-body")!.textContent).toContain("No such file or directory");
  expect(t.container.textContent).toContain("5 words");

  disk[DOC] = "# Fresh <img src=x onerror=\"alert(1)\">\n\nNew <script>alert(2)</script>text";
  fireEvent.click(t.getByTitle("Reload from disk"));
  await t.settle();
  expect(text()).toContain("Fresh");
  const body = t.container.querySelector(".doc-card-body")!;
  expect(body.querySelector("script")).toBeNull();
  expect(body.querySelector("[onerror]")).toBeNull();
});

it("the studio renders streamed output only through the sanitiser", async () => {
  const t = setup({});
  seedBoard(t.services.board, {});
  const view = render(
    <ServicesProvider services={t.services}>
      <ReactFlowProvider>
        <DocumentStudio onClose={() => {}} />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  const settle = () => act(() => flushMicrotasks());
  await settle();
  fireEvent.click(view.container.querySelector('[data-template="readme"]')!);
  await settle();
  const id = (t.bridge.argsOf("llm_stream")[0] as { id: string }).id;
  await act(() =>
    t.bridge.emit(`llm://chunk/${id}`, {
      text: '# Hello\n\n<img src=x onerror="window.__owned=1"><iframe srcdoc="<script>x</script>"></iframe><a href="javascript:alert(1)">go</a>',
    }),
  );
  const page = view.getByTestId("doc-page");
  expect(page.querySelector("h1")!.textContent).toBe("Hello");
  expect(page.querySelector("[onerror], iframe, script")).toBeNull();
  expect(page.querySelector("a")?.getAttribute("href") ?? "").not.toContain("javascript:");
  expect(view.getByTestId("doc-status").textContent).toContain("Writing with Claude");
});
