import { describe, expect, it } from "vitest";
import {
  bubbleWidth,
  largestVisible,
  moveStep,
  placeBubble,
  presentAnchors,
  skipMissing,
  spotRect,
  tourCounter,
  tourSteps,
  visibleShare,
  type TourAnchor,
} from "./tour";

const win = { width: 1000, height: 800 };
const bubble = { width: 320, height: 150 };
const box = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });

describe("spotRect", () => {
  it.each([
    ["in the middle: padded by 8", box(100, 100, 300, 200), { x: 92, y: 92, width: 216, height: 116 }],
    ["at the top-left corner: kept 6 px inside", box(0, 2, 50, 40), { x: 6, y: 6, width: 52, height: 42 }],
    ["at the bottom-right corner", box(900, 700, 1000, 800), { x: 892, y: 692, width: 102, height: 102 }],
    ["partly off screen above and left", box(-200, -100, 100, 50), { x: 6, y: 6, width: 102, height: 52 }],
    ["partly off screen below and right", box(950, 780, 1300, 900), { x: 942, y: 772, width: 52, height: 22 }],
    ["wholly off screen: no width", box(1200, 100, 1400, 200), { x: 1192, y: 92, width: 0, height: 116 }],
  ])("%s", (_what, b, rect) => {
    expect(spotRect(b, win)).toEqual(rect);
  });
});

describe("placeBubble", () => {
  it.each([
    ["below, centred", { x: 100, y: 100, width: 200, height: 100 }, { left: 40, top: 214, side: "below" }],
    ["below, held off the left edge", { x: 6, y: 6, width: 52, height: 42 }, { left: 12, top: 62, side: "below" }],
    ["above an element at the very bottom", { x: 400, y: 700, width: 200, height: 94 }, { left: 340, top: 536, side: "above" }],
    ["above, held off the right edge", { x: 892, y: 692, width: 102, height: 102 }, { left: 668, top: 528, side: "above" }],
    ["right of a full-height element on the left", { x: 6, y: 6, width: 300, height: 788 }, { left: 320, top: 325, side: "right" }],
    ["left of a full-height element on the right", { x: 600, y: 6, width: 394, height: 788 }, { left: 266, top: 325, side: "left" }],
    ["inside an element filling the window, 28 px above its lower edge", { x: 6, y: 6, width: 988, height: 788 }, { left: 340, top: 616, side: "inside" }],
  ])("%s", (_what, spot, place) => {
    expect(placeBubble(spot, bubble, win)).toEqual(place);
  });

  it("a target partly off screen: the highlight is cut to the window and the bubble stays inside it", () => {
    const spot = spotRect(box(-200, -100, 100, 50), win);
    expect(placeBubble(spot, bubble, win)).toEqual({ left: 12, top: 72, side: "below" });
    const low = spotRect(box(700, 760, 1400, 1000), win);
    const p = placeBubble(low, bubble, win);
    expect(p.side).toBe("above");
    expect(p.left + bubble.width).toBeLessThanOrEqual(win.width - 12);
  });

  it("the bubble is 320 px wide, less in a narrow window (276 in 300)", () => {
    expect(bubbleWidth(1440)).toBe(320);
    expect(bubbleWidth(300)).toBe(276);
  });
});

describe("which element a step points at", () => {
  it("the one with most area in the window, the first on a tie", () => {
    const half = box(-260, 0, 260, 340);
    const whole = box(300, 0, 820, 340);
    expect(largestVisible([half, whole], win)).toBe(1);
    expect(largestVisible([whole, box(300, 400, 820, 740)], win)).toBe(0);
    expect(largestVisible([], win)).toBe(-1);
    expect(visibleShare(half, win)).toBe(0.5);
  });
});

describe("the step sequence", () => {
  const only = (...anchors: TourAnchor[]) => (a: TourAnchor) => anchors.includes(a);
  const index = (a: TourAnchor) => tourSteps.findIndex((s) => s.anchor === a);

  it("has the five steps in order", () => {
    expect(tourSteps.map((s) => s.anchor)).toEqual(["terminal", "orchestrator", "commandbar", "missionmap", "toolrail"]);
  });

  it("walks past missing steps both ways and ends after the last present one", () => {
    // One agent, no orchestrator, no status counters.
    const found = only("terminal", "commandbar", "toolrail");
    expect(moveStep(0, 1, found)).toEqual({ to: index("commandbar") });
    expect(moveStep(index("commandbar"), 1, found)).toEqual({ to: index("toolrail") });
    expect(moveStep(index("toolrail"), 1, found)).toEqual({ end: true });
    expect(moveStep(index("commandbar"), -1, found)).toEqual({ to: 0 });
    // Back on the first present step changes nothing.
    expect(moveStep(0, -1, found)).toBeNull();
  });

  it("a step whose element never came is replaced in the direction of travel, else by the next one after it", () => {
    const found = only("commandbar", "toolrail");
    expect(skipMissing(0, 1, found)).toEqual({ to: index("commandbar") });
    expect(skipMissing(index("orchestrator"), -1, found)).toEqual({ to: index("commandbar") });
    expect(skipMissing(index("missionmap"), -1, found)).toEqual({ to: index("commandbar") });
    expect(skipMissing(0, 1, only())).toEqual({ end: true });
    expect(skipMissing(index("toolrail"), -1, only())).toEqual({ end: true });
  });

  it("counts only present steps", () => {
    const present = presentAnchors((a) => a !== "orchestrator" && a !== "missionmap");
    expect(present).toEqual(["terminal", "commandbar", "toolrail"]);
    expect(tourCounter(0, present)).toEqual({ position: 1, total: 3, first: true, last: false });
    expect(tourCounter(index("commandbar"), present)).toEqual({ position: 2, total: 3, first: false, last: false });
    expect(tourCounter(index("toolrail"), present)).toEqual({ position: 3, total: 3, first: false, last: true });
    // An absent step: its own number, capped by the count; it is "first".
    expect(tourCounter(index("missionmap"), present)).toEqual({ position: 3, total: 3, first: true, last: false });
    expect(tourCounter(0, [])).toEqual({ position: 0, total: 1, first: true, last: false });
  });
});
