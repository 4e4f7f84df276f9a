// The board's dot grid. It follows the view outside React: while the view
// moves, the pattern is only moved and stretched by a transform; its pattern is
// styled again once the zoom settles. Nothing re-renders per frame.
//
// It is painted with the board behind the cards, never on a layer of its own.
// Where compositing is done in software, composing the pattern as a layer of
// its own cost the compositor about 80 ms of CPU time with every frame of a pan
// or zoom, twice what the rest of an empty board costs it, where painting the dots
// again behind the cards costs a few milliseconds; and a layer beneath the
// whole board makes the engine composite what lies above it on layers too.

import { useStoreApi } from "@xyflow/react";
import { useEffect, useRef } from "react";
import { useServices } from "../app/servicesContext";
import { dotsLayout, dotsPaint, dotsStretchable, dotsTransform } from "./dots";
import { followSettledZoom, ZOOM_SETTLE_MS } from "./settledZoom";

export function BoardDots({ gap, size, color }: { gap: number; size: number; color: string }) {
  const store = useStoreApi();
  const { clock } = useServices();
  const layer = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = layer.current;
    if (!el) return;
    let paintedZoom = NaN;
    const paint = (zoom: number) => {
      paintedZoom = zoom;
      Object.assign(el.style, dotsPaint(dotsLayout([0, 0, zoom], gap, size), color));
    };
    const place = (transform: readonly [number, number, number]) => {
      el.style.transform = dotsTransform(transform, gap, size, paintedZoom);
    };
    const settled = followSettledZoom(clock, ZOOM_SETTLE_MS, (zoom) => {
      if (zoom === paintedZoom) return;
      paint(zoom);
      place(store.getState().transform);
    });
    const follow = (transform: readonly [number, number, number]) => {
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
    };
  }, [store, clock, gap, size, color]);

  return (
    <div className="board-dots" aria-hidden>
      <div ref={layer} className="board-dots-layer" />
    </div>
  );
}
