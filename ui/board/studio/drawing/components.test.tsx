import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cardNode, renderCards } from "../../../app/testing/cards";
import { loadedServices, mountWith } from "../../../app/testing/mount";
import type { CanvasNode } from "../../types";
import { InkNode, ShapeNode, TextNode } from "./nodes";
import { drawingStyles } from "./store";
import { DEFAULT_PEN, DEFAULT_SHAPE, DEFAULT_TEXT } from "./styles";
import { DrawToolButtons } from "./ToolButtons";

beforeEach(() => {
  localStorage.clear();
  drawingStyles.setState({ shape: DEFAULT_SHAPE, pen: DEFAULT_PEN, text: DEFAULT_TEXT, pendingEdit: null });
});
afterEach(cleanup);

const drawn = (id: string, type: string, data: Record<string, unknown>, selected: boolean): CanvasNode => ({
  ...cardNode(id, type, data),
  width: 160,
  height: 100,
  selected,
});

describe("the drawing tools' popovers", () => {
  function mountTools() {
    const setup = loadedServices({
      nodes: [
        drawn("s1", "shape", { shape: "rect", stroke: "#ece5de" }, true),
        drawn("s2", "shape", { shape: "rect", stroke: "#ece5de" }, false),
        drawn("k1", "ink", { points: [[0, 0], [10, 10]], color: "#f97316", width: 3 }, true),
      ],
    });
    const view = mountWith(setup, <DrawToolButtons />);
    const data = (id: string) => setup.services.board.getState().ws()!.nodes.find((n) => n.id === id)!.data;
    return { ...setup, ...view, data, tool: () => setup.services.ui.getState().tool };
  }

  it("a tool button picks the tool and toggles its popover; a press elsewhere or the select tool closes it", () => {
    const t = mountTools();
    fireEvent.click(screen.getByLabelText("Shapes"));
    expect(t.tool()).toBe("shape");
    expect(t.container.querySelector(".cd-pop-title")!.textContent).toBe("Shapes");
    fireEvent.click(screen.getByLabelText("Pen"));
    expect(t.container.querySelector(".cd-pop-title")!.textContent).toBe("Pen");
    fireEvent.click(screen.getByLabelText("Pen"));
    expect(t.container.querySelector(".cd-pop")).toBeNull();
    expect(t.tool()).toBe("pen");

    fireEvent.click(screen.getByLabelText("Text"));
    fireEvent.pointerDown(document.body);
    expect(t.container.querySelector(".cd-pop")).toBeNull();
    fireEvent.click(screen.getByLabelText("Text"));
    act(() => t.services.ui.getState().setTool("select"));
    expect(t.container.querySelector(".cd-pop")).toBeNull();
    // The eraser has no popover.
    fireEvent.click(screen.getByLabelText("Eraser"));
    expect(t.tool()).toBe("eraser");
    expect(t.container.querySelector(".cd-pop")).toBeNull();
  });

  it("a style picked restyles the selected nodes of its type only; the shape kind stays a tool setting", () => {
    const t = mountTools();
    fireEvent.click(screen.getByLabelText("Shapes"));
    fireEvent.click(screen.getByLabelText("Ellipse"));
    expect(drawingStyles.getState().shape.kind).toBe("ellipse");
    expect(t.data("s1").shape).toBe("rect");
    fireEvent.click(t.container.querySelector('.cd-pop [title="#60a5fa"]')!);
    expect(drawingStyles.getState().shape.stroke).toBe("#60a5fa");
    expect(t.data("s1").stroke).toBe("#60a5fa");
    expect(t.data("s2").stroke).toBe("#ece5de");
    expect(t.data("k1").color).toBe("#f97316");
    fireEvent.click(screen.getByText("Rough"));
    expect(t.data("s1").roughness).toBe(2);

    fireEvent.click(screen.getByLabelText("Pen"));
    fireEvent.click(t.container.querySelector('.cd-pop [title="8px"]')!);
    expect(drawingStyles.getState().pen.width).toBe(8);
    expect(t.data("k1").width).toBe(8);
    expect(t.data("s1").width).toBeUndefined();
    // The choice is kept for the next start.
    expect(JSON.parse(localStorage.getItem("rill-harbor.drawStyles")!)).toMatchObject({ shape: { kind: "ellipse", stroke: "#60a5fa" }, pen: { width: 8 } });
  });
});

describe("the label editor", () => {
  const editorOf = (container: HTMLElement) => container.querySelector<HTMLElement>(".cd-label.editing");

  it("a double-click on a shape edits its label in place; leaving the editor stores the text", () => {
    const { container, dataOf } = renderCards([drawn("s1", "shape", { shape: "rect", text: "" }, false)], { shape: ShapeNode });
    expect(container.querySelector(".cd-label")).toBeNull();
    fireEvent.doubleClick(container.querySelector(".cd-shape")!);
    const editor = editorOf(container)!;
    expect(document.activeElement).toBe(editor);
    editor.textContent = "Parser";
    fireEvent.keyDown(editor, { key: "Escape" });
    expect(editorOf(container)).toBeNull();
    expect(dataOf("s1").text).toBe("Parser");
    expect(container.querySelector(".cd-center-label")!.textContent).toBe("Parser");
  });

  it("a text freshly placed opens its editor; emptied, it removes itself", () => {
    const { container, services } = renderCards([drawn("t1", "text", { text: "", size: 28, color: "#ece5de" }, false)], { text: TextNode });
    act(() => drawingStyles.getState().setPendingEdit("t1"));
    const editor = editorOf(container)!;
    expect(editor).not.toBeNull();
    expect(drawingStyles.getState().pendingEdit).toBeNull();
    editor.textContent = "   ";
    fireEvent.blur(editor);
    expect(services.board.getState().ws()!.nodes).toEqual([]);
  });

  it("keys typed into the editor stay there, and Ctrl+Enter finishes", () => {
    const { container, dataOf } = renderCards([drawn("t1", "text", { text: "old", size: 28 }, false)], { text: TextNode });
    fireEvent.doubleClick(container.querySelector(".cd-text")!);
    const editor = editorOf(container)!;
    expect(editor.textContent).toBe("old");
    const del = new KeyboardEvent("keydown", { key: "Delete", bubbles: true, cancelable: true });
    let reachedWindow = false;
    const onWindow = () => (reachedWindow = true);
    window.addEventListener("keydown", onWindow);
    editor.dispatchEvent(del);
    window.removeEventListener("keydown", onWindow);
    expect(reachedWindow).toBe(false);
    editor.textContent = "new\n";
    fireEvent.keyDown(editor, { key: "Enter", ctrlKey: true });
    expect(dataOf("t1").text).toBe("new");
  });
});

describe("the text toolbar", () => {
  it("shows on a selected text: A− and A+ step the size within its range, a dot sets the colour", () => {
    const { dataOf } = renderCards([drawn("t1", "text", { text: "Hi", size: 150, color: "#ece5de" }, true)], { text: TextNode });
    const toolbar = document.querySelector(".cd-toolbar")!;
    expect(toolbar.querySelector(".cd-toolbar-size")!.textContent).toBe("150");
    fireEvent.click(screen.getByTitle("Bigger"));
    expect(dataOf("t1").size).toBe(160);
    fireEvent.click(screen.getByTitle("Bigger"));
    expect(dataOf("t1").size).toBe(160);
    fireEvent.click(screen.getByTitle("Smaller"));
    expect(dataOf("t1").size).toBe(133);
    expect(toolbar.querySelectorAll(".cd-dot")).toHaveLength(7);
    fireEvent.click(toolbar.querySelector('[title="#4ade80"]')!);
    expect(dataOf("t1").color).toBe("#4ade80");
  });

  it("is not shown while the text is not selected", () => {
    renderCards([drawn("t1", "text", { text: "Hi" }, false), drawn("k1", "ink", { points: [[0, 0], [4, 4]] }, true)], { text: TextNode, ink: InkNode });
    expect(document.querySelector(".cd-toolbar")).toBeNull();
  });
});
