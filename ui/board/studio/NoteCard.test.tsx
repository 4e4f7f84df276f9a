import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { afterEach, expect, it } from "vitest";
import { useStore } from "zustand";
import { ServicesProvider } from "../../app/servicesContext";
import { seedBoard } from "../../app/testing/harness";
import { flushMicrotasks } from "../../app/testing/manualClock";
import { testServices } from "../../app/testing/services";
import type { CanvasNode } from "../types";
import { NoteCard } from "./NoteCard";

afterEach(cleanup);

function renderNote(data: Record<string, unknown>) {
  const { services } = testServices();
  const note: CanvasNode = { id: "note0001", type: "note", position: { x: 0, y: 0 }, data, width: 260, height: 220 };
  seedBoard(services.board, { nodes: [note], edges: [{ id: "e", source: "note0001", target: "x" }] });
  const Board = () => {
    const nodes = useStore(services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={nodes} edges={[]} nodeTypes={{ note: NoteCard }} />;
  };
  const view = render(
    <ServicesProvider services={services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  return { services, ...view };
}

it("stores edits and colours through the store, and its close button removes the node and its edges", async () => {
  const { services, container } = renderNote({ text: "hello" });
  const area = container.querySelector("textarea.st-note-text") as HTMLTextAreaElement;
  expect(area.value).toBe("hello");
  expect(container.querySelector(".st-title")!.textContent).toBe("Note");
  fireEvent.change(area, { target: { value: "hello world" } });
  fireEvent.click(container.querySelector('.st-swatch[title="Sage"]')!);
  expect(services.board.getState().ws()!.nodes[0]!.data).toEqual({ text: "hello world", color: "sage" });
  expect(container.querySelector(".st-swatch.on")!.getAttribute("title")).toBe("Sage");
  expect(area.value).toBe("hello world");

  await act(async () => {
    fireEvent.click(container.querySelector(".st-close")!);
    await flushMicrotasks();
  });
  expect(services.board.getState().ws()!.nodes).toEqual([]);
  expect(services.board.getState().ws()!.edges).toEqual([]);
});

it("shows an unknown colour as amber with no swatch marked", () => {
  const { container } = renderNote({ color: "teal", title: "Plan" });
  expect(container.querySelector(".st-title")!.textContent).toBe("Plan");
  expect(container.querySelector(".st-swatch.on")).toBeNull();
  expect((container.querySelector(".st-note") as HTMLElement).style.background).toContain("rgb(58, 42, 16)");
});
