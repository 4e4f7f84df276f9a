// The resize grips of terminal cards, studio cards and team frames: invisible,
// on the card under the pointer only (the board names it), the only card they
// can be grabbed on. Each grip is a layer of its own in the web engine, and the
// engine walks every layer of the board with every frame of a pan or zoom: on
// every card, they would cost a board of a hundred cards several milliseconds
// a frame. Their size on screen follows `--grip-scale`, which the board sets on
// the card under the pointer once the zoom has settled, so that a zoom does not
// restyle every card's grips frame by frame.

import { NodeResizer, useNodeId } from "@xyflow/react";
import { useUi } from "../app/servicesContext";

export function CardResizer({ minWidth, minHeight }: { minWidth: number; minHeight: number }) {
  const id = useNodeId();
  const shown = useUi((s) => id !== null && s.gripCard === id);
  if (!shown) return null;
  return (
    <NodeResizer
      isVisible
      autoScale={false}
      minWidth={minWidth}
      minHeight={minHeight}
      lineClassName="term-resize-line"
      handleClassName="term-resize-handle"
    />
  );
}
