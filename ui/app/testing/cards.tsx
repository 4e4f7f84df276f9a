// Rendering studio cards for tests: the real board over a fake bridge, the
// cards inside a real canvas, and a drag-data stand-in for jsdom.

import { render } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider, type NodeTypes } from "@xyflow/react";
import { useStore } from "zustand";
import { ServicesProvider } from "../servicesContext";
import { seedBoard } from "./harness";
import { testServices } from "./services";
import type { CanvasNode, NodeData, Workspace } from "../../board/types";

export function cardNode(id: string, type: string, data: NodeData): CanvasNode {
  return { id, type, position: { x: 0, y: 0 }, data, width: 800, height: 600 };
}

/** Renders the given nodes with `nodeTypes`; answers the services and the view. */
export function renderCards(nodes: CanvasNode[], nodeTypes: NodeTypes, ws: Partial<Workspace> = {}) {
  const setup = testServices();
  seedBoard(setup.services.board, { ...ws, nodes });
  const Board = () => {
    const shown = useStore(setup.services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={shown} edges={[]} nodeTypes={nodeTypes} />;
  };
  const view = render(
    <ServicesProvider services={setup.services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  const dataOf = (id: string) => setup.services.board.getState().ws()!.nodes.find((n) => n.id === id)!.data;
  return { ...setup, ...view, dataOf };
}

/** A DataTransfer stand-in: what jsdom lacks for drag and drop. */
export function fakeDataTransfer(entries: Record<string, string> = {}, files: File[] = []) {
  const data = new Map(Object.entries(entries));
  return {
    get types() {
      return [...data.keys(), ...(files.length ? ["Files"] : [])];
    },
    files,
    items: files.map((f) => ({ kind: "file", type: f.type, getAsFile: () => f })),
    dropEffect: "none",
    effectAllowed: "all",
    setData: (type: string, value: string) => void data.set(type, value),
    getData: (type: string) => data.get(type) ?? "",
  };
}
