// The board's dot grid. It follows the view outside React: a pan only moves
// its layer and a zoom only stretches it (changes of transform the compositor
// handles); the pattern is painted again once the zoom settles. Nothing
// re-renders per frame.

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
    follow(store.getState().transform);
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
