// Pictures dropped or pasted onto the board become image cards. They are
// kept inside the board document, so large ones are scaled down first (by
// the image card's own import).

import type { BoardStore } from "../../boardStore";
import type { IdSource } from "../../ids";
import type { CanvasNode } from "../../types";
import { importImage, type ImageCodec } from "../image/image";
import type { Pt } from "./tools";
import { ID_LEN } from "./tools";

const HEADER = 34;
const SHIFT = 30;

/** True for text fields, editable content and terminals, where a paste or Escape belongs to the field. */
export function isEditableTarget(t: EventTarget | null): boolean {
  if (!(t instanceof Element)) return false;
  if (t.closest(".xterm")) return true;
  const tag = t.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (t instanceof HTMLElement && t.isContentEditable);
}

/** The card of a picture of w by h centred on p, the k-th of a drop. */
export function imageCardBox(w: number, h: number, p: Pt, k: number) {
  const width = Math.min(480, Math.max(200, w));
  const height = Math.round((width * h) / w) + HEADER;
  return { x: p.x - width / 2 + SHIFT * k, y: p.y - height / 2 + SHIFT * k, width, height };
}

/**
 * Makes an image card of a dropped or pasted picture, centred on p (the k-th
 * of a drop is shifted). The picture goes through the image card's import, so
 * a file that cannot be decoded is refused and nothing lands in the board.
 */
export async function importImageFile(
  board: BoardStore,
  newId: IdSource,
  file: Blob,
  p: Pt,
  k: number,
  codec: ImageCodec,
): Promise<{ id: string } | { error: string }> {
  const picture = await importImage(file, codec);
  if ("error" in picture) return picture;
  const w = picture.width || 400;
  const h = picture.height || 300;
  const box = imageCardBox(w, h, p, k);
  const id = newId(ID_LEN);
  addSelected(board, {
    id,
    type: "image",
    position: { x: box.x, y: box.y },
    data: { src: picture.src, strokes: [] },
    width: box.width,
    height: box.height,
    style: { width: box.width, height: box.height },
  });
  return { id };
}

/** Adds a node selected, with every other node of the workspace deselected. */
export function addSelected(board: BoardStore, node: CanvasNode): void {
  const s = board.getState();
  const others = (s.ws()?.nodes ?? []).filter((n) => n.selected).map((n) => ({ type: "select" as const, id: n.id, selected: false }));
  s.onNodesChange([...others, { type: "add", item: { ...node, selected: true } }]);
}
