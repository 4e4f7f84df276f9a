// The board's dot grid. It follows the view outside React: a pan only moves
// its layer (a change of transform the compositor handles), a zoom repaints
// it once; nothing re-renders per frame.

import { useStoreApi } from "@xyflow/react";
import { useEffect, useRef } from "react";
import { dotsLayout, dotsPaint } from "./dots";

export function BoardDots({ gap, size, color }: { gap: number; size: number; color: string }) {
  const store = useStoreApi();
  const layer = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = layer.current;
    if (!el) return;
    let paintedTile = NaN;
    const follow = (transform: readonly [number, number, number]) => {
      const layout = dotsLayout(transform, gap, size);
      if (layout.tile !== paintedTile) {
        paintedTile = layout.tile;
        Object.assign(el.style, dotsPaint(layout, color));
      }
      el.style.transform = `translate3d(${layout.x}px, ${layout.y}px, 0)`;
    };
    follow(store.getState().transform);
    return store.subscribe((s, before) => {
      if (s.transform !== before.transform) follow(s.transform);
    });
  }, [store, gap, size, color]);

  return (
    <div className="board-dots" aria-hidden>
      <div ref={layer} className="board-dots-layer" />
    </div>
  );
}
