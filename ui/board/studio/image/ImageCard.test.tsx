import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { cardNode, fakeDataTransfer, renderCards } from "../../../app/testing/cards";
import { flushMicrotasks } from "../../../app/testing/manualClock";
import { browserCodec } from "./image";
import { ImageCard, imageCardCodec } from "./ImageCard";

// jsdom decodes no pictures: files whose name starts with "bad" cannot be decoded.
beforeEach(() => {
  imageCardCodec.current = {
    readAsDataUrl: async (f) => `data:${f.type};base64,${(f as File).name}`,
    decode: async (url) => (url.includes("bad") ? null : { width: 640, height: 480 }),
    reencode: async () => "never",
  };
});
afterEach(() => {
  cleanup();
  imageCardCodec.current = browserCodec;
});

const strokes = [{ color: "#fff", width: 4, points: [[0.1, 0.2]] }];

async function settle() {
  await act(async () => {
    await flushMicrotasks();
  });
}

it("imports a dropped picture, replacing the strokes; a drop without an image does nothing", async () => {
  const { container, dataOf } = renderCards([cardNode("im1", "image", { src: "data:image/png;base64,old", strokes })], { image: ImageCard });
  const box = container.querySelector(".im-box")!;
  fireEvent.drop(box, { dataTransfer: fakeDataTransfer({}, [new File(["t"], "notes.txt", { type: "text/plain" })]) });
  await settle();
  expect(dataOf("im1")).toEqual({ src: "data:image/png;base64,old", strokes });
  fireEvent.dragOver(box, { dataTransfer: fakeDataTransfer({}, [new File(["p"], "shot.png", { type: "image/png" })]) });
  expect(box.classList.contains("over")).toBe(true);
  fireEvent.drop(box, { dataTransfer: fakeDataTransfer({}, [new File(["t"], "a.txt", { type: "text/plain" }), new File(["p"], "shot.png", { type: "image/png" })]) });
  await settle();
  expect(dataOf("im1")).toEqual({ src: "data:image/png;base64,shot.png", strokes: [] });
  expect(box.classList.contains("over")).toBe(false);
});

it("imports a pasted picture and leaves a paste without one alone", async () => {
  const { container, dataOf } = renderCards([cardNode("im1", "image", {})], { image: ImageCard });
  const box = container.querySelector(".im-box")!;
  expect(container.querySelector(".im-empty")!.textContent).toContain("paste (click then Ctrl+V)");
  expect(container.querySelector('[title="Toggle ink markup"]')).toBeNull();
  const text = new Event("paste", { bubbles: true, cancelable: true });
  Object.assign(text, { clipboardData: { items: [{ kind: "string", type: "text/plain", getAsFile: () => null }] } });
  box.dispatchEvent(text);
  expect(text.defaultPrevented).toBe(false);
  const png = new Event("paste", { bubbles: true, cancelable: true });
  Object.assign(png, { clipboardData: fakeDataTransfer({}, [new File(["p"], "clip.png", { type: "image/png" })]) });
  box.dispatchEvent(png);
  expect(png.defaultPrevented).toBe(true);
  await settle();
  expect(dataOf("im1")).toEqual({ src: "data:image/png;base64,clip.png", strokes: [] });
});

it("refuses a picture that cannot be decoded and a file that is no image, with a message", async () => {
  const { container, dataOf } = renderCards([cardNode("im1", "image", {})], { image: ImageCard });
  const input = container.querySelector('input[type="file"]') as HTMLInputElement;
  const choose = async (f: File) => {
    Object.defineProperty(input, "files", { value: [f], configurable: true });
    fireEvent.change(input);
    await settle();
  };
  await choose(new File(["x"], "bad.png", { type: "image/png" }));
  expect(container.querySelector(".st-flash")!.textContent).toBe("This image could not be read");
  await choose(new File(["x"], "readme.txt", { type: "text/plain" }));
  expect(container.querySelector(".st-flash")!.textContent).toBe("Not an image");
  expect(dataOf("im1")).toEqual({});
});

it("offers ink tools with a picture; undo and clear are off without strokes", () => {
  const { container, dataOf } = renderCards([cardNode("im1", "image", { src: "data:image/png;base64,x", ink: true })], { image: ImageCard });
  expect((container.querySelector('[title="Undo last stroke"]') as HTMLButtonElement).disabled).toBe(true);
  expect((container.querySelector('[title="Clear ink"]') as HTMLButtonElement).disabled).toBe(true);
  expect(container.querySelectorAll(".st-actions .st-swatch")).toHaveLength(5);
  fireEvent.click(container.querySelectorAll(".st-actions .st-swatch")[3]!);
  expect(dataOf("im1").inkColor).toBe("#60a5fa");
});
