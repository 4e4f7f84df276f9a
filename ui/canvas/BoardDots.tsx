// The board's dot grid. It follows the view outside React: while the view
// moves, the pattern is a layer of its own that a pan only moves and a zoom
// only stretches (changes of transform the compositor handles); the pattern is
// painted again once the zoom settles. Once the view has rested a moment the
// layer goes, and the pattern is painted with the board behind the cards: a
// layer beneath the whole board makes the engine composite what lies above it
// (every card) on layers too, which where compositing is done in software
// costs every frame the page draws, such as each frame of a console's output.
// Nothing re-renders per frame.

import { useStoreApi } from "@xyflow/react";
import { useEffect, useRef } from "react";
import { useServices } from "../app/servicesContext";
import type { TimerHandle } from "../app/clock";
import { dotsLayout, dotsPaint, dotsStretchable, dotsTransform } from "./dots";
import { followSettledZoom, ZOOM_SETTLE_MS } from "./settledZoom";

/** How long the view rests before the pattern leaves its layer (longer than a zoom takes to settle). */
export const DOTS_REST_MS = 400;

export function BoardDots({ gap, size, color }: { gap: number; size: number; color: string }) {
  const store = useStoreApi();
  const { clock } = useServices();
  const layer = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = layer.current;
    if (!el) return;
    let paintedZoom = NaN;
    /** The view is moving: the pattern is on a layer of its own. */
    let moving = false;
    let rest: TimerHandle | null = null;
    const paint = (zoom: number) => {
      paintedZoom = zoom;
      Object.assign(el.style, dotsPaint(dotsLayout([0, 0, zoom], gap, size), color));
    };
    const place = (transform: readonly [number, number, number]) => {
      el.style.transform = dotsTransform(transform, gap, size, paintedZoom, moving);
    };
    const settled = followSettledZoom(clock, ZOOM_SETTLE_MS, (zoom) => {
      if (zoom === paintedZoom) return;
      paint(zoom);
      place(store.getState().transform);
    });
    const rested = () => {
      rest = null;
      moving = false;
      el.classList.remove("moving");
      place(store.getState().transform);
    };
    const follow = (transform: readonly [number, number, number]) => {
      if (!moving) {
        moving = true;
        el.classList.add("moving");
      }
      if (rest !== null) clock.clearTimeout(rest);
      rest = clock.setTimeout(rested, DOTS_REST_MS);
      if (!dotsStretchable(transform[2], paintedZoom)) paint(transform[2]);
      place(transform);
      settled.zoom(transform[2]);
    };
    const first = store.getState().transform;
    paint(first[2]);
    place(first);
    settled.zoom(first[2]);
    const stop = store.subscribe((s, before) => {
      if (s.transform !== before.transform) follow(s.transform);
    });
    return () => {
      stop();
      settled.dispose();
      if (rest !== null) clock.clearTimeout(rest);
    };
  }, [store, clock, gap, size, color]);

  return (
    <div className="board-dots" aria-hidden>
      <div ref={layer} className="board-dots-layer" />
    </div>
  );
}
