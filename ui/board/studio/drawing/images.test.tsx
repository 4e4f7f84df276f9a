import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cardNode, fakeDataTransfer, renderCards } from "../../../app/testing/cards";
import { seedBoard } from "../../../app/testing/harness";
import { flushMicrotasks } from "../../../app/testing/manualClock";
import { testServices } from "../../../app/testing/services";
import { browserCodec } from "../image/image";
import { ImageCard, imageCardCodec } from "../image/ImageCard";
import { importPictures } from "./layer";

// jsdom reads files but decodes no pictures: the decoder is stubbed, everything else is the
// browser codec. A file named "bad…" cannot be decoded; others are 640 by 480.
beforeEach(() => {
  imageCardCodec.current = {
    ...browserCodec,
    decode: async (url) => (url.includes("YmFk") ? null : { width: 640, height: 480 }),
    reencode: async () => {
      throw new Error("not reached: nothing here is larger than the stored size");
    },
  };
});
afterEach(() => {
  cleanup();
  imageCardCodec.current = browserCodec;
});

const png = (name: string) => new File([name], name, { type: "image/png" });
// "bad" as the file's content, so its data URL holds "YmFk".
const unreadable = () => new File(["bad"], "broken.png", { type: "image/png" });

// An SVG can carry script and markup of its own; none of it may reach the page.
const HOSTILE_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480"><script>window.svgRan = 1</script>' +
  '<rect id="from-the-file" width="640" height="480" onload="window.svgRan = 2"/></svg>';
const svgFile = () => new File([HOSTILE_SVG], "drawing.svg", { type: "image/svg+xml" });

function setup() {
  const { services } = testServices();
  seedBoard(services.board, { nodes: [] });
  const nodes = () => services.board.getState().ws()!.nodes;
  return { ...services, nodes };
}

describe("pictures dropped or pasted on the canvas", () => {
  it("become selected image cards with {src, strokes} centred on the drop, the next one shifted", async () => {
    const s = setup();
    await importPictures(s, [png("one.png"), png("two.png")], { x: 1000, y: 500 });
    const [a, b] = s.nodes();
    // 640 × 480 shows 480 wide: 360 high plus the header.
    expect(a).toMatchObject({ type: "image", position: { x: 760, y: 303 }, width: 480, height: 394, data: { strokes: [] } });
    expect(b).toMatchObject({ type: "image", position: { x: 790, y: 333 } });
    expect(a!.data.src).toBe(`data:image/png;base64,${btoa("one.png")}`);
    expect(s.nodes().filter((n) => n.selected)).toHaveLength(1);
    expect(b!.selected).toBe(true);
  });

  it("refuses a picture that cannot be decoded: no card, a word on the HUD", async () => {
    const s = setup();
    await importPictures(s, [unreadable(), png("fine.png")], { x: 0, y: 0 });
    expect(s.nodes().map((n) => n.data.src)).toEqual([`data:image/png;base64,${btoa("fine.png")}`]);
    expect(s.hud.getState()).toMatchObject({ phase: "error", title: "This image could not be read", lines: [{ text: "broken.png" }] });
  });
});

describe("an SVG from a file", () => {
  const shownOnlyAsImage = (container: HTMLElement) => {
    expect(container.querySelector("script, #from-the-file, .im-box svg")).toBeNull();
    const img = container.querySelector<HTMLImageElement>("img.im-picture")!;
    expect(img.getAttribute("src")).toMatch(/^data:image\/svg\+xml;base64,/);
    // The markup is only inside the picture's address, where it runs in no document of ours.
    expect(atob(img.getAttribute("src")!.split(",")[1]!)).toBe(HOSTILE_SVG);
    expect((window as { svgRan?: number }).svgRan).toBeUndefined();
  };

  it("dropped on the canvas is shown through an <img>, never as markup", async () => {
    const s = setup();
    await importPictures(s, [svgFile()], { x: 0, y: 0 });
    const node = s.nodes()[0]!;
    const { container } = renderCards([cardNode(node.id, "image", node.data)], { image: ImageCard });
    shownOnlyAsImage(container);
  });

  it("dropped on the image card is shown through an <img>, never as markup", async () => {
    const { container } = renderCards([cardNode("im1", "image", {})], { image: ImageCard });
    fireEvent.drop(container.querySelector(".im-box")!, { dataTransfer: fakeDataTransfer({}, [svgFile()]) });
    // The file reader answers on a later turn.
    for (let i = 0; i < 20 && !container.querySelector("img.im-picture"); i += 1) {
      await act(async () => {
        await new Promise((r) => setTimeout(r, 5));
        await flushMicrotasks();
      });
    }
    shownOnlyAsImage(container);
  });
});
