import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { afterEach, expect, it } from "vitest";
import { useStore } from "zustand";
import { ServicesProvider } from "../../../app/servicesContext";
import { seedBoard } from "../../../app/testing/harness";
import { testServices } from "../../../app/testing/services";
import type { CanvasNode } from "../../types";
import { DiagramCard } from "./DiagramCard";

afterEach(cleanup);

const SCENE = { title: "Auth", shapes: [{ id: "a", label: "Client" }, { id: "b", label: "Server" }], edges: [{ from: "a", to: "b" }] };

function renderCard(data: Record<string, unknown>, folders: { cwd: string; home: string }) {
  const t = testServices();
  const node: CanvasNode = { id: "dg000001", type: "diagram", position: { x: 0, y: 0 }, data, width: 600, height: 460 };
  seedBoard(t.services.board, { nodes: [node], cwd: folders.cwd });
  t.services.board.setState({ homeDir: folders.home });
  const Board = () => {
    const nodes = useStore(t.services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={nodes} edges={[]} nodeTypes={{ diagram: DiagramCard }} />;
  };
  const view = render(
    <ServicesProvider services={t.services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  return { ...t, ...view };
}

const settle = () => act(async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 5));
});

function clickByText(root: HTMLElement, selector: string, text: string) {
  const el = [...root.querySelectorAll(selector)].find((n) => n.textContent?.trim() === text);
  if (!el) throw new Error(`no ${selector} ${text}`);
  fireEvent.click(el);
}

it("draws the answer of a generation as a scene and stores it", async () => {
  const { bridge, services, container } = renderCard({}, { cwd: "/w", home: "/home/ada" });
  bridge.answer("llm_ask", "Here:\n```json\n" + JSON.stringify(SCENE) + "\n```");
  fireEvent.change(container.querySelector(".dg-input")!, { target: { value: "login" } });
  clickByText(container, ".dg-prompt .st-btn", "Generate");
  await settle();
  const args = bridge.argsOf("llm_ask")[0] as Record<string, unknown>;
  expect(args).toMatchObject({ prompt: "Request: login\nReturn the JSON scene object.", engine: "default", json: true });
  const texts = [...container.querySelectorAll(".ink-host svg text")].map((n) => n.textContent);
  expect(texts).toEqual(expect.arrayContaining(["Auth", "Client", "Server"]));
  expect(services.board.getState().ws()!.nodes[0]!.data).toMatchObject({ prompt: "login", scene: { title: "Auth" } });
});

it.each([
  ["no workspace folder and no home folder", { cwd: "", home: "" }, "Save failed: no workspace folder", null],
  ["the workspace folder", { cwd: "/w/p", home: "/home/ada" }, "Saved /w/p/diagrams/auth.excalidraw", "/w/p/diagrams/auth.excalidraw"],
  ["the home folder without a workspace folder", { cwd: "", home: "/home/ada" }, "Saved /home/ada/diagrams/auth.excalidraw", "/home/ada/diagrams/auth.excalidraw"],
])("saving with %s", async (_name, folders, message, written) => {
  const { bridge, container } = renderCard({ scene: { ...SCENE, groups: [], shapes: SCENE.shapes.map((s) => ({ ...s, kind: "rect" })) } }, folders);
  bridge.answer("fs_write_text", null);
  await settle();
  clickByText(container, ".dg-export .st-btn", "Export ▾");
  clickByText(container, ".dg-menu-item", "Save .excalidraw → diagrams/");
  await settle();
  expect(container.querySelector(".dg-flash")!.textContent).toBe(message);
  const paths = bridge.callsOf("fs_write_text").map((c) => (c.args as { path: string }).path);
  expect(paths).toEqual(written ? [written] : []);
});
