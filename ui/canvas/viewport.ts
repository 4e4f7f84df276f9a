// Where the chrome places new cards: the middle of the canvas as it is seen.

import { useReactFlow } from "@xyflow/react";
import { useCallback } from "react";
import type { Point } from "../board/types";

interface RectLike {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The screen point at the centre of the canvas box, else of the window. */
export function canvasScreenCenter(rect: RectLike | null, win: { innerWidth: number; innerHeight: number }): Point {
  if (rect) return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  return { x: win.innerWidth / 2, y: win.innerHeight / 2 };
}

export function viewportCenter(toFlow: (p: Point) => Point, doc: Document = document, win: Window = window): Point {
  const el = doc.querySelector(".board-canvas");
  return toFlow(canvasScreenCenter(el ? el.getBoundingClientRect() : null, win));
}

/** `viewportCenter` bound to the canvas of the surrounding canvas provider. */
export function useViewportCenter(): () => Point {
  const { screenToFlowPosition } = useReactFlow();
  return useCallback(() => viewportCenter((p) => screenToFlowPosition(p)), [screenToFlowPosition]);
}
