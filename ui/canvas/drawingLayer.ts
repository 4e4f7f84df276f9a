// The seam through which the drawing tools take part in the canvas: they get
// the first look at every pointer press, follow the pointer, accept dropped
// files and draw a live preview over the board, and they put their buttons
// into the left rail. Until they are plugged in, the inert layer below takes
// nothing.

import type { ComponentType, DragEvent, PointerEvent, ReactNode } from "react";

export interface DrawingHandlers {
  /** First look at a press on the canvas; answers whether a drawing gesture started. */
  onPointerDown(e: PointerEvent<HTMLElement>): boolean;
  onPointerMove(e: PointerEvent<HTMLElement>): void;
  onDragOver(e: DragEvent<HTMLElement>): void;
  onDrop(e: DragEvent<HTMLElement>): void;
  /** Drawn after the canvas surface while a gesture has something to show. */
  preview: ReactNode;
}

export interface DrawingLayer {
  /** A hook, called once per canvas render, that answers the handlers. */
  useHandlers(): DrawingHandlers;
  /** The tool buttons shown in the left rail. */
  ToolButtons: ComponentType;
}

const INERT_HANDLERS: DrawingHandlers = {
  onPointerDown: () => false,
  onPointerMove: () => {},
  onDragOver: () => {},
  onDrop: () => {},
  preview: null,
};

export const inertDrawingLayer: DrawingLayer = {
  useHandlers: () => INERT_HANDLERS,
  ToolButtons: () => null,
};
