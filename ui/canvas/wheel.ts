// How the wheel moves the canvas. Pinches (which arrive as wheel events with
// the Control flag) and mouse wheels zoom around the pointer; trackpad
// scrolls are left to the canvas library, which pans.

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 2;

/** Pixels per line when the wheel reports lines (a mouse wheel in some browsers). */
const LINE_PX = 33;
const PINCH_RATE = 0.01;
const MOUSE_RATE = 0.0018;
/** A pixel-mode vertical step at least this large, whole and without sideways part, is a mouse wheel notch. */
const MOUSE_NOTCH_PX = 40;

const DOM_DELTA_PIXEL = 0;
const DOM_DELTA_LINE = 1;

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export interface WheelLike {
  ctrlKey: boolean;
  deltaMode: number;
  deltaX: number;
  deltaY: number;
}

export type WheelKind = "pinch" | "mouse" | "scroll";

export function wheelKind(e: WheelLike): WheelKind {
  if (e.ctrlKey) return "pinch";
  if (e.deltaMode !== DOM_DELTA_PIXEL) return "mouse";
  if (e.deltaX === 0 && Number.isInteger(e.deltaY) && Math.abs(e.deltaY) >= MOUSE_NOTCH_PX) return "mouse";
  return "scroll";
}

/** Where the event happened, as far as the rule cares. */
export interface WheelPlace {
  /** Inside `.nowheel`, a canvas panel or the minimap: content there scrolls itself. */
  inNoWheel: boolean;
  /** Inside the canvas library's surface at all. */
  inFlow: boolean;
}

export type WheelOutcome =
  | { handled: false }
  /** The event is consumed; `viewport` is the new one, or null when the zoom stays (at a limit). */
  | { handled: true; viewport: Viewport | null };

/**
 * The wheel rule. `pointer` is relative to the canvas element's top-left
 * corner; the point under it stays where it is.
 */
export function wheelRule(e: WheelLike, place: WheelPlace, vp: Viewport, pointer: { x: number; y: number }): WheelOutcome {
  const kind = wheelKind(e);
  if (kind === "scroll") return { handled: false };
  if (kind === "mouse" && place.inNoWheel) return { handled: false };
  if (!place.inFlow) return { handled: false };
  const d = e.deltaMode === DOM_DELTA_LINE ? e.deltaY * LINE_PX : e.deltaY;
  const factor = Math.exp(-d * (kind === "pinch" ? PINCH_RATE : MOUSE_RATE));
  const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, vp.zoom * factor));
  if (zoom === vp.zoom) return { handled: true, viewport: null };
  const r = zoom / vp.zoom;
  return {
    handled: true,
    viewport: { x: pointer.x - (pointer.x - vp.x) * r, y: pointer.y - (pointer.y - vp.y) * r, zoom },
  };
}

const NO_WHEEL = ".nowheel, .react-flow__panel, .react-flow__minimap";

/** Reads where a wheel event landed from its target element. */
export function wheelPlace(target: EventTarget | null): WheelPlace {
  const el = target instanceof Element ? target : null;
  return { inNoWheel: !!el?.closest(NO_WHEEL), inFlow: !!el?.closest(".react-flow") };
}
