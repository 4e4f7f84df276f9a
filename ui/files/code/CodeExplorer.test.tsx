import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { afterEach, expect, it } from "vitest";
import { useStore } from "zustand";
import { ServicesProvider } from "../../app/servicesContext";
import { consoleFixture, seedBoard } from "../../app/testing/harness";
import { flushMicrotasks } from "../../app/testing/manualClock";
import { testServices } from "../../app/testing/services";
import type { CanvasNode } from "../../board/types";
import { CodeExplorer } from "./CodeExplorer";
import { CodeFileCard } from "./CodeFileCard";

afterEach(cleanup);

async function renderExplorer(files: Record<string, string>, extraNodes: CanvasNode[] = []) {
  const setup = testServices();
  const { services, bridge } = setup;
  bridge
    .handle("fs_read_dir", (a) => {
      const dir = (a as { path: string }).path;
      return Object.keys(files)
        .filter((p) => p.startsWith(`${dir}/`) && !p.slice(dir.length + 1).includes("/"))
        .map((p) => ({ name: p.slice(dir.length + 1), path: p, isDir: false, size: new TextEncoder().encode(files[p]).length }));
    })
    .handle("fs_read_text", (a) => files[(a as { path: string }).path])
    .handle("fs_write_text", (a) => {
      const { path, content } = a as { path: string; content: string };
      files[path] = content;
      return null;
    });
  const node: CanvasNode = { id: "code0001", type: "code", position: { x: 0, y: 0 }, data: { roots: ["/p"] }, width: 720, height: 480 };
  seedBoard(services.board, {
    cwd: "/p",
    nodes: [node, ...extraNodes],
    consoles: { c1: consoleFixture("c1", { name: "Ada" }) },
  });
  const Board = () => {
    const nodes = useStore(services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={nodes} edges={[]} nodeTypes={{ code: CodeExplorer, "code-file": CodeFileCard }} />;
  };
  const view = render(
    <ServicesProvider services={services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  await act(flushMicrotasks);
  const openFile = async (name: string) => {
    await act(async () => {
      fireEvent.click([...view.container.querySelectorAll(".cx-row")].find((r) => r.textContent === name)!);
      await flushMicrotasks();
    });
  };
  return { ...setup, ...view, openFile, files };
}

const saveButton = (root: HTMLElement) => root.querySelector('button[title="Save (⌘S)"]') as HTMLButtonElement;

it("opens a file from the tree, edits and saves it, and the pinned card of that file follows", async () => {
  const pinned: CanvasNode = { id: "pin00001", type: "code-file", position: { x: 800, y: 0 }, data: { path: "/p/main.ts" }, width: 520, height: 380 };
  const { container, openFile, files } = await renderExplorer({ "/p/main.ts": "let a = 1;\r\n", "/p/Makefile": "all:\n" }, [pinned]);
  expect([...container.querySelectorAll(".cx-row")].map((r) => r.textContent)).toEqual(["main.ts", "Makefile"]);
  await openFile("main.ts");
  expect(container.querySelector(".cx-badge")!.textContent).toBe("TS");
  expect(container.querySelector(".cx-meta")!.textContent).toBe("2 lines · 11 B");
  const area = container.querySelector(".cx .cv-input") as HTMLTextAreaElement;
  expect(saveButton(container).disabled).toBe(true);
  fireEvent.change(area, { target: { value: "let a = 2;\n" } });
  expect(container.querySelector(".cx-edited")!.textContent).toBe("• Edited");
  expect(container.querySelector(".cx-row.on")!.textContent).toBe("main.ts•");
  await act(async () => {
    fireEvent.keyDown(area, { key: "s", ctrlKey: true });
    await flushMicrotasks();
  });
  expect(files["/p/main.ts"]).toBe("let a = 2;\r\n");
  expect(container.querySelector(".cx-saved")!.textContent).toBe("✓ Saved");
  expect((container.querySelector(".cf .cv-input") as HTMLTextAreaElement).value).toBe("let a = 2;\n");
}, 20_000);

it("shows a cut file read-only with the reason and never enables Save", async () => {
  const { container, openFile } = await renderExplorer({ "/p/huge.ts": "x".repeat(900_000) });
  await openFile("huge.ts");
  expect(container.querySelector(".cx-readonly")!.textContent).toBe("Read-only: only the first 800,000 characters are shown.");
  const area = container.querySelector(".cx .cv-input") as HTMLTextAreaElement;
  expect(area.readOnly).toBe(true);
  expect(area.value.endsWith("\n… (truncated)")).toBe(true);
  fireEvent.change(area, { target: { value: "y" } });
  expect(saveButton(container).disabled).toBe(true);
});

it("sends the path to an agent as a paste without the agent's control sequences, not submitted", async () => {
  const { container, openFile, bridge } = await renderExplorer({ "/p/a\u001b[201~;rm -rf ~\u0007.ts": "x\n" });
  await openFile("a\u001b[201~;rm -rf ~\u0007.ts");
  await act(async () => {
    fireEvent.change(container.querySelector('select[title="Send path to agent ▾"]')!, { target: { value: "c1" } });
    await flushMicrotasks();
  });
  expect(bridge.argsOf("pty_write")).toEqual([{ id: "c1", data: "\u001b[200~Look at /p/a;rm -rf ~.ts\u001b[201~" }]);
  expect(container.querySelector(".cx-flash")!.textContent).toBe("Path sent (not submitted)");
});
