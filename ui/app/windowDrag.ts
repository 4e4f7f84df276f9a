// The window has no system title bar: elements marked as a drag region move
// the window when pressed and maximise or restore it on a double click.
// Only a press on a marked element itself counts; buttons, tabs and labels
// inside it keep their own behaviour.

import type { MouseEvent as ReactMouseEvent } from "react";

export const DRAG_REGION_ATTR = "data-drag-region";

/** Spread onto an element to make it a drag region. */
export const dragRegion = { [DRAG_REGION_ATTR]: "" } as const;

export type DragRegionCommand = "drag" | "toggleMaximize";

export function dragRegionCommand(e: { button: number; detail: number; target: EventTarget | null }): DragRegionCommand | null {
  if (e.button !== 0) return null;
  if (!(e.target instanceof Element) || !e.target.hasAttribute(DRAG_REGION_ATTR)) return null;
  return e.detail === 2 ? "toggleMaximize" : e.detail === 1 || e.detail === 0 ? "drag" : null;
}

export interface WindowControls {
  startDragging(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
}

/** A mouse-down handler for a drag-region container. */
export function onDragRegionMouseDown(win: WindowControls) {
  return (e: ReactMouseEvent) => {
    const cmd = dragRegionCommand(e);
    if (cmd === null) return;
    e.preventDefault();
    const run = cmd === "drag" ? win.startDragging() : win.toggleMaximize();
    run.catch(() => {
      // Outside the application window there is nothing to move.
    });
  };
}
