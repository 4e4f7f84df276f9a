// A plain canvas over the shown workspace: cards from the registry, the
// store's change handlers, and terminal cards and team frames protected
// from key deletion. The full canvas replaces this.

import { Background, BackgroundVariant, ReactFlow, type Edge, type Node } from "@xyflow/react";
import { useMemo } from "react";
import { useBoard, useServices } from "../app/servicesContext";
import type { NodeComponent } from "../board/features/types";
import { TeamFramePlaceholder, TerminalPlaceholder } from "./placeholders";

const EMPTY_NODES: Node[] = [];
const EMPTY_EDGES: Edge[] = [];

export function BoardCanvas() {
  const { board, registry } = useServices();
  const nodes = useBoard((s) => s.ws()?.nodes ?? EMPTY_NODES);
  const edges = useBoard((s) => s.ws()?.edges ?? EMPTY_EDGES);
  const nodeTypes = useMemo<Record<string, NodeComponent>>(
    () => ({ terminal: TerminalPlaceholder, team: TeamFramePlaceholder, ...registry.nodeTypes }),
    [registry],
  );
  const actions = board.getState();
  return (
    <div className="board-canvas">
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        edgeTypes={registry.edgeTypes}
        onNodesChange={actions.onNodesChange}
        onEdgesChange={actions.onEdgesChange}
        onConnect={actions.onConnect}
        onBeforeDelete={async ({ nodes: del, edges: delEdges }) => ({
          nodes: del.filter((n) => n.type !== "terminal" && n.type !== "team"),
          edges: delEdges,
        })}
        minZoom={0.1}
        maxZoom={2}
        deleteKeyCode={["Backspace", "Delete"]}
        colorMode="dark"
        proOptions={{ hideAttribution: true }}
      >
        <Background variant={BackgroundVariant.Dots} gap={22} size={1.4} color="var(--bg-dot)" />
      </ReactFlow>
    </div>
  );
}
