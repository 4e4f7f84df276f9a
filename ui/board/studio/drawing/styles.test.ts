import { describe, expect, it } from "vitest";
import { memoryStorage } from "../../../app/testing/services";
import {
  createDrawingStyleStore,
  DEFAULT_PEN,
  DEFAULT_SHAPE,
  DEFAULT_TEXT,
  inkDataOf,
  loadStyles,
  shapeDataOf,
  STYLES_KEY,
  textDataOf,
} from "./styles";

describe("drawing styles", () => {
  it("start from the defaults when nothing is stored or the text does not parse", () => {
    for (const stored of [undefined, "not json", "[1,2]", "null"]) {
      const s = loadStyles(memoryStorage(stored === undefined ? {} : { [STYLES_KEY]: stored }));
      expect(s).toEqual({ shape: DEFAULT_SHAPE, pen: DEFAULT_PEN, text: DEFAULT_TEXT });
    }
    expect(DEFAULT_SHAPE).toEqual({
      kind: "rect",
      stroke: "#ece5de",
      fill: "none",
      strokeWidth: 3,
      dash: "solid",
      roughness: 1,
      rounded: true,
      opacity: 1,
    });
    expect(DEFAULT_PEN).toEqual({ color: "#f97316", width: 3 });
    expect(DEFAULT_TEXT).toEqual({ color: "#ece5de", size: 28 });
  });

  it("overlay stored fields on the defaults, and a bad stored field reads as its default", () => {
    const stored = {
      shape: { kind: "ellipse", stroke: "#60a5fa", opacity: 7, roughness: "lots", dash: "wavy", rounded: "yes", strokeWidth: -1 },
      pen: { color: 'red" onload="x', width: 5 },
      text: { size: 500, color: "#facc15" },
    };
    const s = loadStyles(memoryStorage({ [STYLES_KEY]: JSON.stringify(stored) }));
    expect(s.shape).toEqual({ ...DEFAULT_SHAPE, kind: "ellipse", stroke: "#60a5fa" });
    expect(s.pen).toEqual({ color: DEFAULT_PEN.color, width: 5 });
    expect(s.text).toEqual({ color: "#facc15", size: DEFAULT_TEXT.size });
  });

  it("store every change and bring it back on the next start", () => {
    const storage = memoryStorage();
    const store = createDrawingStyleStore(storage);
    store.getState().setShape({ stroke: "#f472b6", opacity: 0.5 });
    store.getState().setPen({ width: 8 });
    store.getState().setText({ size: 72 });
    const again = createDrawingStyleStore(storage).getState();
    expect(again.shape.stroke).toBe("#f472b6");
    expect(again.shape.opacity).toBe(0.5);
    expect(again.pen.width).toBe(8);
    expect(again.text.size).toBe(72);
    expect(again.pendingEdit).toBeNull();
  });

  it("ignore a storage that fails to write", () => {
    const store = createDrawingStyleStore({
      getItem: () => null,
      setItem: () => {
        throw new Error("full");
      },
    });
    store.getState().setPen({ color: "#4ade80" });
    expect(store.getState().pen.color).toBe("#4ade80");
  });
});

describe("drawn node data on load", () => {
  it.each([
    ["a shape with bad fields", shapeDataOf({ shape: "star", strokeWidth: "3", opacity: 0, roughness: 9, seed: -4, x2: 5, text: 7 }), { shape: "rect", strokeWidth: 3, opacity: 1, roughness: 1, seed: 1, x2: 1, text: "" }],
    ["a shape that is not a record", shapeDataOf(null), { shape: "rect", x1: 0, y1: 0, x2: 1, y2: 1 }],
    ["a text label out of range", textDataOf({ size: 9, color: 3 }), { size: 28, color: "#ece5de", text: "" }],
    ["an ink stroke with broken points", inkDataOf({ points: [[1, 2], "x", [Number.NaN, 1], [3]], w0: 0 }), { points: [[1, 2]], w0: 1, h0: 1 }],
  ])("%s falls back to the defaults", (_name, got, want) => {
    expect(got).toMatchObject(want);
  });

  it("keeps good values", () => {
    const d = shapeDataOf({ shape: "arrow", stroke: "#f97316", fill: "#1c2a1c", strokeWidth: 5, dash: "dotted", roughness: 0, rounded: false, opacity: 0.4, seed: 77, text: "go", x1: 0.1, y1: 0.9, x2: 0.8, y2: 0.2 });
    expect(d).toEqual({ shape: "arrow", stroke: "#f97316", fill: "#1c2a1c", strokeWidth: 5, dash: "dotted", roughness: 0, rounded: false, opacity: 0.4, seed: 77, text: "go", x1: 0.1, y1: 0.9, x2: 0.8, y2: 0.2 });
  });
});
