// Pictures dropped or pasted onto the board become image cards. They are
// kept inside the board document, so large ones are scaled down first.

import type { BoardStore } from "../../boardStore";
import type { IdSource } from "../../ids";
import type { CanvasNode } from "../../types";
import type { Pt } from "./tools";
import { ID_LEN } from "./tools";

export const MAX_SIDE = 1800;
const HEADER = 34;
const SHIFT = 30;

/** True for text fields, editable content and terminals, where a paste or Escape belongs to the field. */
export function isEditableTarget(t: EventTarget | null): boolean {
  if (!(t instanceof Element)) return false;
  if (t.closest(".xterm")) return true;
  const tag = t.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (t instanceof HTMLElement && t.isContentEditable);
}

/** The size at which a picture is stored: its larger side at most 1800 pixels. */
export function storedSize(w: number, h: number): { w: number; h: number; scaled: boolean } {
  const big = Math.max(w, h);
  if (big <= MAX_SIDE) return { w, h, scaled: false };
  const k = MAX_SIDE / big;
  return { w: Math.round(w * k), h: Math.round(h * k), scaled: true };
}

/** The card of a picture of w by h centred on p, the k-th of a drop. */
export function imageCardBox(w: number, h: number, p: Pt, k: number) {
  const width = Math.min(480, Math.max(200, w));
  const height = Math.round((width * h) / w) + HEADER;
  return { x: p.x - width / 2 + SHIFT * k, y: p.y - height / 2 + SHIFT * k, width, height };
}

const readDataUrl = (file: Blob) =>
  new Promise<string>((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error("The file could not be read."));
    r.readAsDataURL(file);
  });

const decode = (src: string) =>
  new Promise<HTMLImageElement | null>((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });

export async function importImageFile(board: BoardStore, newId: IdSource, file: Blob, p: Pt, k: number): Promise<string> {
  let src = await readDataUrl(file);
  const img = await decode(src);
  let w = img?.naturalWidth || 400;
  let h = img?.naturalHeight || 300;
  const type = /^data:([^;,]+)/.exec(src)?.[1] ?? "";
  const size = storedSize(w, h);
  if (img && size.scaled && type !== "image/svg+xml" && type !== "image/gif") {
    const c = document.createElement("canvas");
    c.width = size.w;
    c.height = size.h;
    const ctx = c.getContext("2d");
    if (ctx) {
      ctx.drawImage(img, 0, 0, size.w, size.h);
      src = type === "image/png" ? c.toDataURL("image/png") : c.toDataURL("image/jpeg", 0.9);
      w = size.w;
      h = size.h;
    }
  }
  const box = imageCardBox(w, h, p, k);
  const id = newId(ID_LEN);
  addSelected(board, {
    id,
    type: "image",
    position: { x: box.x, y: box.y },
    data: { src, strokes: [] },
    width: box.width,
    height: box.height,
    style: { width: box.width, height: box.height },
  });
  return id;
}

/** Adds a node selected, with every other node of the workspace deselected. */
export function addSelected(board: BoardStore, node: CanvasNode): void {
  const s = board.getState();
  const others = (s.ws()?.nodes ?? []).filter((n) => n.selected).map((n) => ({ type: "select" as const, id: n.id, selected: false }));
  s.onNodesChange([...others, { type: "add", item: { ...node, selected: true } }]);
}
