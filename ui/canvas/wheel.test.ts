import { describe, expect, it } from "vitest";
import { wheelKind, wheelPlace, wheelRule, type Viewport, type WheelLike } from "./wheel";

const wheel = (w: Partial<WheelLike>): WheelLike => ({ ctrlKey: false, deltaMode: 0, deltaX: 0, deltaY: 0, ...w });
const onCanvas = { inNoWheel: false, inFlow: true };
const vp: Viewport = { x: 100, y: 50, zoom: 1 };
const pointer = { x: 400, y: 300 };

describe("wheelKind", () => {
  it.each([
    ["a trackpad pinch (Control flag)", wheel({ ctrlKey: true, deltaY: -3.2 }), "pinch"],
    ["Control with a mouse wheel notch", wheel({ ctrlKey: true, deltaY: 100 }), "pinch"],
    ["a mouse wheel notch in pixels", wheel({ deltaY: 100 }), "mouse"],
    ["a notch of exactly 40 upwards", wheel({ deltaY: -40 }), "mouse"],
    ["a mouse wheel in line mode", wheel({ deltaMode: 1, deltaY: 3 }), "mouse"],
    ["a trackpad scroll, fractional", wheel({ deltaY: 52.5 }), "scroll"],
    ["a trackpad scroll, small whole step", wheel({ deltaY: 12 }), "scroll"],
    ["a diagonal trackpad scroll", wheel({ deltaX: 3, deltaY: 100 }), "scroll"],
  ])("%s is a %s", (_what, e, kind) => {
    expect(wheelKind(e)).toBe(kind);
  });
});

describe("wheelRule", () => {
  it("a trackpad scroll is left to the canvas, which pans", () => {
    expect(wheelRule(wheel({ deltaY: 12.5 }), onCanvas, vp, pointer)).toEqual({ handled: false });
  });

  it("a mouse wheel over scrolling content (.nowheel, panels, minimap) is left alone; a pinch there zooms", () => {
    const inside = { inNoWheel: true, inFlow: true };
    expect(wheelRule(wheel({ deltaY: 100 }), inside, vp, pointer)).toEqual({ handled: false });
    expect(wheelRule(wheel({ ctrlKey: true, deltaY: -10 }), inside, vp, pointer).handled).toBe(true);
  });

  it("outside the canvas surface nothing happens", () => {
    expect(wheelRule(wheel({ ctrlKey: true, deltaY: -10 }), { inNoWheel: false, inFlow: false }, vp, pointer)).toEqual({ handled: false });
  });

  it.each([
    ["pinch", wheel({ ctrlKey: true, deltaY: -10 }), Math.exp(0.1)],
    ["mouse wheel, pixels", wheel({ deltaY: 100 }), Math.exp(-0.18)],
    ["mouse wheel, lines (x33)", wheel({ deltaMode: 1, deltaY: -3 }), Math.exp(3 * 33 * 0.0018)],
  ])("%s zooms by e^(-d k)", (_what, e, factor) => {
    const out = wheelRule(e, onCanvas, vp, pointer);
    expect(out.handled).toBe(true);
    if (!out.handled || !out.viewport) throw new Error("expected a new viewport");
    expect(out.viewport.zoom).toBeCloseTo(factor, 10);
  });

  it("keeps the flow point under the pointer where it is", () => {
    const start: Viewport = { x: -230, y: 75, zoom: 0.8 };
    const at = { x: 612, y: 341 };
    const out = wheelRule(wheel({ ctrlKey: true, deltaY: -25 }), onCanvas, start, at);
    if (!out.handled || !out.viewport) throw new Error("expected a new viewport");
    const before = { x: (at.x - start.x) / start.zoom, y: (at.y - start.y) / start.zoom };
    const after = { x: (at.x - out.viewport.x) / out.viewport.zoom, y: (at.y - out.viewport.y) / out.viewport.zoom };
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });

  it.each([
    ["in", -5000, 2],
    ["out", 5000, 0.1],
  ])("zooming %s stops at %s", (_dir, deltaY, limit) => {
    const out = wheelRule(wheel({ ctrlKey: true, deltaY }), onCanvas, { x: 0, y: 0, zoom: 1 }, pointer);
    if (!out.handled || !out.viewport) throw new Error("expected a new viewport");
    expect(out.viewport.zoom).toBe(limit);
  });

  it("at a limit the event is still taken (the page must not zoom) but the view stays", () => {
    expect(wheelRule(wheel({ ctrlKey: true, deltaY: -50 }), onCanvas, { x: 3, y: 4, zoom: 2 }, pointer)).toEqual({
      handled: true,
      viewport: null,
    });
    expect(wheelRule(wheel({ deltaY: 100 }), onCanvas, { x: 3, y: 4, zoom: 0.1 }, pointer)).toEqual({ handled: true, viewport: null });
  });
});

describe("wheelPlace", () => {
  it("reads the place from the target's ancestors", () => {
    document.body.innerHTML = `<div class="react-flow"><div class="card"><div class="nowheel"><span id="t"></span></div><b id="c"></b></div>
      <div class="react-flow__minimap"><i id="m"></i></div></div><p id="out"></p>`;
    const at = (id: string) => wheelPlace(document.getElementById(id));
    expect(at("t")).toEqual({ inNoWheel: true, inFlow: true });
    expect(at("c")).toEqual({ inNoWheel: false, inFlow: true });
    expect(at("m")).toEqual({ inNoWheel: true, inFlow: true });
    expect(at("out")).toEqual({ inNoWheel: false, inFlow: false });
    expect(wheelPlace(null)).toEqual({ inNoWheel: false, inFlow: false });
  });
});
