import { expect, it, vi } from "vitest";
import { containRect, firstImageFile, importImage, NOT_AN_IMAGE, pastedFiles, roundPoints, storedSize, surfacePoint, UNREADABLE_IMAGE, type ImageCodec } from "./image";

/** A codec over fixed answers: the data URL read, the decoded size (null: undecodable). */
function codec(url: string, size: { width: number; height: number } | null) {
  const reencode = vi.fn((_u: string, w: number, h: number, type: string) => Promise.resolve(`data:${type};base64,${w}x${h}`));
  const c: ImageCodec = { readAsDataUrl: () => Promise.resolve(url), decode: () => Promise.resolve(size), reencode };
  return { c, reencode };
}
const file = (type: string) => new File(["x"], "f", { type });

it.each([
  ["a 4000×3000 PNG", "image/png", "data:image/png;base64,AAA", { width: 4000, height: 3000 }, "data:image/png;base64,1800x1350"],
  ["a 4000×3000 JPEG", "image/jpeg", "data:image/jpeg;base64,AAA", { width: 4000, height: 3000 }, "data:image/jpeg;base64,1800x1350"],
  ["a 3000×4000 WebP (as JPEG)", "image/webp", "data:image/webp;base64,AAA", { width: 3000, height: 4000 }, "data:image/jpeg;base64,1350x1800"],
  ["a 1200×800 PNG", "image/png", "data:image/png;base64,AAA", { width: 1200, height: 800 }, "data:image/png;base64,AAA"],
  ["an 1800×1800 PNG", "image/png", "data:image/png;base64,AAA", { width: 1800, height: 1800 }, "data:image/png;base64,AAA"],
  ["a large SVG", "image/svg+xml", "data:image/svg+xml;base64,AAA", { width: 5000, height: 5000 }, "data:image/svg+xml;base64,AAA"],
  ["a large GIF", "image/gif", "data:image/gif;base64,AAA", { width: 5000, height: 300 }, "data:image/gif;base64,AAA"],
  ["a picture of unknown size", "image/png", "data:image/png;base64,AAA", { width: 0, height: 0 }, "data:image/png;base64,AAA"],
])("stores %s as it should", async (_what, type, url, size, want) => {
  const { c } = codec(url, size);
  const stored = /base64,(\d+)x(\d+)$/.exec(want);
  const [width, height] = stored ? [Number(stored[1]), Number(stored[2])] : [size.width, size.height];
  await expect(importImage(file(type), c)).resolves.toEqual({ src: want, width, height });
});

it.each([
  ["a text file", "text/plain", "data:text/plain;base64,AAA", { width: 1, height: 1 }, NOT_AN_IMAGE],
  ["a PNG that cannot be decoded", "image/png", "data:image/png;base64,AAA", null, UNREADABLE_IMAGE],
  ["an SVG that cannot be decoded", "image/svg+xml", "data:image/svg+xml;base64,AAA", null, UNREADABLE_IMAGE],
  ["a file read as something else", "image/png", "data:application/octet-stream;base64,AAA", { width: 1, height: 1 }, UNREADABLE_IMAGE],
])("refuses %s", async (_what, type, url, size, error) => {
  const { c, reencode } = codec(url, size);
  await expect(importImage(file(type), c)).resolves.toEqual({ error });
  expect(reencode).not.toHaveBeenCalled();
});

it("takes the first image among pasted or dropped files", () => {
  const txt = file("text/plain");
  const png = file("image/png");
  expect(firstImageFile([txt, png])).toBe(png);
  expect(firstImageFile([txt])).toBeNull();
  const items = [
    { kind: "string", type: "text/plain", getAsFile: () => null },
    { kind: "file", type: "image/png", getAsFile: () => png },
  ] as unknown as DataTransferItemList;
  expect(pastedFiles({ items })).toEqual([png]);
  expect(pastedFiles(null)).toEqual([]);
  expect(storedSize(1801, 10)).toEqual({ width: 1800, height: 10 });
});

it("fits the picture whole and keeps ink points as clamped, rounded fractions", () => {
  expect(containRect({ width: 400, height: 300 }, { width: 800, height: 400 })).toEqual({ left: 0, top: 50, width: 400, height: 200 });
  const rect = { left: 10, top: 20, width: 300, height: 200 };
  expect(surfacePoint(160, 120, rect)).toEqual([0.5, 0.5]);
  expect(surfacePoint(-5, 999, rect)).toEqual([0, 1]);
  expect(roundPoints([[1 / 3, 2 / 3]])).toEqual([[0.3333, 0.6667]]);
});
