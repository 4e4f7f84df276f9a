// The guided tour's steps and the arithmetic behind it: which element a
// step points at, the highlight around it, where the bubble goes and how
// the tour moves past steps whose element is not on screen. Everything
// here is plain data in, plain data out, so it is tested without a browser.

export type TourAnchor = "terminal" | "orchestrator" | "commandbar" | "missionmap" | "toolrail";

export interface TourStep {
  anchor: TourAnchor;
  title: string;
}

/** The steps in order; their bodies are drawn by the bubble. */
export const tourSteps: readonly TourStep[] = [
  { anchor: "terminal", title: "A real terminal per agent" },
  { anchor: "orchestrator", title: "The orchestrator" },
  { anchor: "commandbar", title: "The command bar" },
  { anchor: "missionmap", title: "Mission Map" },
  { anchor: "toolrail", title: "Studios" },
];

export const TOUR = {
  pad: 8,
  gap: 14,
  bubbleWidth: 320,
  margin: 12,
  /** The highlight keeps half the window margin. */
  spotMargin: 6,
  anchorWaitMs: 900,
  anchorPollMs: 120,
  presenceScanMs: 400,
  visibleShare: 0.6,
  insideOffset: 28,
  bubbleHeight: 150,
} as const;

export interface Size {
  width: number;
  height: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The bounding box of an element as the window reports it. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The highlight around an element's box: padded, and kept inside the window. */
export function spotRect(box: Box, win: Size): Rect {
  const m = TOUR.spotMargin;
  const x = Math.max(m, box.left - TOUR.pad);
  const y = Math.max(m, box.top - TOUR.pad);
  const right = Math.min(win.width - m, box.right + TOUR.pad);
  const bottom = Math.min(win.height - m, box.bottom + TOUR.pad);
  return { x, y, width: Math.max(0, right - x), height: Math.max(0, bottom - y) };
}

export type BubbleSide = "below" | "above" | "right" | "left" | "inside";

export interface BubblePlace {
  left: number;
  top: number;
  side: BubbleSide;
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(v, hi));
}

/** The bubble's width in a window of this width. */
export function bubbleWidth(winWidth: number): number {
  return Math.min(TOUR.bubbleWidth, winWidth - 2 * TOUR.margin);
}

/** Where the bubble goes: the first side of the highlight where it fits, else inside it. */
export function placeBubble(spot: Rect, bubble: Size, win: Size): BubblePlace {
  const { margin: m, gap: g } = TOUR;
  const { width: w, height: h } = bubble;
  const right = spot.x + spot.width;
  const bottom = spot.y + spot.height;
  const centredLeft = clamp(spot.x + spot.width / 2 - w / 2, m, win.width - w - m);
  const centredTop = clamp(spot.y + spot.height / 2 - h / 2, m, win.height - h - m);
  if (bottom + g + h + m <= win.height) return { left: centredLeft, top: bottom + g, side: "below" };
  if (spot.y - g - h >= m) return { left: centredLeft, top: spot.y - g - h, side: "above" };
  if (right + g + w + m <= win.width) return { left: right + g, top: centredTop, side: "right" };
  if (spot.x - g - w >= m) return { left: spot.x - g - w, top: centredTop, side: "left" };
  return { left: centredLeft, top: clamp(bottom - h - TOUR.insideOffset, m, win.height - h - m), side: "inside" };
}

/** The part of a box's area that lies inside the window. */
export function visibleArea(box: Box, win: Size): number {
  const w = Math.min(box.right, win.width) - Math.max(box.left, 0);
  const h = Math.min(box.bottom, win.height) - Math.max(box.top, 0);
  return Math.max(0, w) * Math.max(0, h);
}

/** The share (0 to 1) of a box's area that lies inside the window; an empty box counts as visible. */
export function visibleShare(box: Box, win: Size): number {
  const area = (box.right - box.left) * (box.bottom - box.top);
  return area > 0 ? visibleArea(box, win) / area : 1;
}

/**
 * Of several candidate boxes, the index of the one with most area inside
 * the window; the first on equal areas; -1 for none.
 */
export function largestVisible(boxes: readonly Box[], win: Size): number {
  let best = -1;
  let bestArea = -1;
  boxes.forEach((b, i) => {
    const a = visibleArea(b, win);
    if (a > bestArea) {
      best = i;
      bestArea = a;
    }
  });
  return best;
}

/** What a move leads to: a step index, the end of the tour, or no change. */
export type Move = { to: number } | { end: true } | null;

/**
 * A move from `step` in `dir` (+1 next, -1 back), past steps whose anchor
 * is not found: past the last step the tour ends; before the first nothing
 * changes.
 */
export function moveStep(step: number, dir: 1 | -1, found: (anchor: TourAnchor) => boolean): Move {
  let t = step + dir;
  while (t >= 0 && t < tourSteps.length && !found(tourSteps[t]!.anchor)) t += dir;
  if (t >= tourSteps.length) return { end: true };
  if (t < 0) return null;
  return { to: t };
}

/**
 * The step that replaces one whose anchor never appeared: the next found one
 * in the direction the tour was going; going back with none before it, the
 * first found one after it; none at all ends the tour.
 */
export function skipMissing(step: number, dir: 1 | -1, found: (anchor: TourAnchor) => boolean): Move {
  const m = moveStep(step, dir, found);
  if (m !== null) return m;
  return moveStep(step, 1, found);
}

/** The anchors found, in step order. */
export function presentAnchors(found: (anchor: TourAnchor) => boolean): TourAnchor[] {
  return tourSteps.map((s) => s.anchor).filter(found);
}

export interface Counter {
  position: number;
  total: number;
  first: boolean;
  last: boolean;
}

/** "position of total" for a step, and whether it is the first or last present one. */
export function tourCounter(step: number, present: readonly TourAnchor[]): Counter {
  const i = present.indexOf(tourSteps[step]!.anchor);
  return {
    position: i >= 0 ? i + 1 : Math.min(step + 1, present.length),
    total: Math.max(present.length, 1),
    first: i <= 0,
    last: i >= 0 && i === present.length - 1,
  };
}

export function sameRect(a: Rect | null, b: Rect | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    Math.abs(a.x - b.x) < 0.5 &&
    Math.abs(a.y - b.y) < 0.5 &&
    Math.abs(a.width - b.width) < 0.5 &&
    Math.abs(a.height - b.height) < 0.5
  );
}
