// The resize grips every terminal card, studio card and team frame carries:
// invisible, always there. Their size on screen follows `--grip-scale`, which
// the board sets on the card under the pointer once the zoom has settled, so
// that a zoom does not restyle every card's grips frame by frame.

import { NodeResizer } from "@xyflow/react";

export function CardResizer({ minWidth, minHeight }: { minWidth: number; minHeight: number }) {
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
