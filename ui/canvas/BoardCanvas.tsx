// The infinite canvas of the shown workspace: the workspace's cards and
// edges on a React Flow surface, with the board's own wheel zoom, wiring
// clicks, team frames that carry their members, a remembered view per
// workspace and a Delete key that spares terminal cards and team frames.

import {
  MiniMap,
  ReactFlow,
  useReactFlow,
  useStoreApi,
  type Edge,
  type Node,
  type OnBeforeDelete,
} from "@xyflow/react";
import { useCallback, useEffect, useMemo, useRef, type MouseEvent, type PointerEvent } from "react";
import { useBoard, useServices, useUi, useWiring } from "../app/servicesContext";
import { minimapColors } from "../board/features/cards";
import type { CanvasEdge, CanvasNode } from "../board/types";
import { wireClick } from "../orchestration/wiring";
import { fitShown } from "./actions";
import { BoardDots } from "./BoardDots";
import { guardDeletion } from "./deletion";
import { dropNeedsRefit, memberMoves, startFrameDrag, teamFrameAt, type FrameDragRecord } from "./frameDrag";
import { followSettledZoom, gripScale, ZOOM_SETTLE_MS } from "./settledZoom";
import { showEdges, showNodes, wireTargets } from "./shown";
import { MAX_ZOOM, MIN_ZOOM, wheelPlace, wheelRule, type Viewport } from "./wheel";

const EMPTY_NODES: CanvasNode[] = [];
const EMPTY_EDGES: CanvasEdge[] = [];
const DELETE_KEYS = ["Backspace", "Delete"];
const ADD_TO_SELECTION_KEYS = ["Meta", "Control"];
const PAN_ALL = [0, 1];
const PAN_MIDDLE = [1];
const DEFAULT_EDGE_OPTIONS = { type: "wire" };
const PRO_OPTIONS = { hideAttribution: true };
// The minimap's size, given to it so that its box does not depend on what it draws (see
// `.board-minimap` in canvas.css).
const MINIMAP_STYLE = { width: 200, height: 150 };


export function BoardCanvas() {
  const { board, registry, wiring, drawing, placement, clock, ui } = useServices();
  const rf = useReactFlow();
  const activeId = useBoard((s) => s.activeId);
  const nodes = useBoard((s) => s.ws()?.nodes ?? EMPTY_NODES);
  const edges = useBoard((s) => s.ws()?.edges ?? EMPTY_EDGES);
  const orcId = useWiring((s) => s.orcId);
  const tool = useUi((s) => s.tool);
  const showMinimap = useUi((s) => s.showMinimap);
  const draw = drawing.useHandlers();
  const box = useRef<HTMLDivElement>(null);

  const { cards } = registry;
  const onBeforeDelete = useCallback<OnBeforeDelete<Node, Edge>>(async (req) => guardDeletion(req, cards), [cards]);
  const minimapFill = useCallback((n: Node) => minimapColors(cards, n.type).fill, [cards]);
  const minimapStroke = useCallback((n: Node) => minimapColors(cards, n.type).stroke, [cards]);

  // The wiring classes change only when the wired set does, not with every edge edit.
  const targetsKey = useMemo(() => [...wireTargets(edges, orcId)].sort().join("\n"), [edges, orcId]);
  const shownNodes = useMemo(
    () => showNodes(nodes, { orcId, targets: new Set(targetsKey === "" ? [] : targetsKey.split("\n")) }, cards),
    [nodes, orcId, targetsKey, cards],
  );
  const shownEdges = useMemo(() => showEdges(edges), [edges]);

  // Wheel: pinches and mouse wheels zoom around the pointer. Attached to the
  // element itself, in the capture phase and not passive, so that it runs
  // before the surface's own handling and can keep the page from zooming.
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      const rect = el.getBoundingClientRect();
      const out = wheelRule(e, wheelPlace(e.target), rf.getViewport(), { x: e.clientX - rect.left, y: e.clientY - rect.top });
      if (!out.handled) return;
      e.preventDefault();
      e.stopPropagation();
      if (out.viewport) void rf.setViewport(out.viewport);
    };
    el.addEventListener("wheel", onWheel, { capture: true, passive: false });
    return () => el.removeEventListener("wheel", onWheel, { capture: true });
  }, [rf]);

  // The grips of the card under the pointer (the only ones it can reach) keep
  // one size on screen, following the zoom once it settles; the other cards'
  // grips are left alone, so that a zoom restyles no card.
  const flowStore = useStoreApi();
  const gripCard = useRef<HTMLElement | null>(null);
  const gripZoom = useRef(1);
  const setGrips = (el: HTMLElement | null) => el?.style.setProperty("--grip-scale", String(gripScale(gripZoom.current)));
  useEffect(() => {
    const follow = followSettledZoom(clock, ZOOM_SETTLE_MS, (z) => {
      gripZoom.current = z;
      setGrips(gripCard.current);
    });
    follow.zoom(flowStore.getState().transform[2]);
    const stop = flowStore.subscribe((s) => follow.zoom(s.transform[2]));
    return () => {
      stop();
      follow.dispose();
    };
  }, [flowStore, clock]);
  const onPointerOver = (e: PointerEvent<HTMLDivElement>) => {
    // A card being resized keeps its grips while the drag passes over others (a touch is
    // pressed as it comes: it moves the grips, as a hovering mouse does).
    if (e.buttons !== 0 && e.pointerType !== "touch") return;
    const card = e.target instanceof Element ? e.target.closest<HTMLElement>(".react-flow__node") : null;
    if (!card || card === gripCard.current) return;
    gripCard.current?.style.removeProperty("--grip-scale");
    gripCard.current = card;
    setGrips(card);
    ui.getState().setGripCard(card.getAttribute("data-id"));
  };

  // Each workspace keeps its pan and zoom for the life of the page; one shown
  // for the first time is fitted.
  const views = useRef(new Map<string, Viewport>());
  const shown = useRef<{ id: string; settled: boolean } | null>(null);
  useEffect(() => {
    const before = shown.current;
    if (before && before.id !== activeId && before.settled) views.current.set(before.id, rf.getViewport());
    const now = before && before.id === activeId ? before : { id: activeId, settled: false };
    shown.current = now;
    const handle = clock.setTimeout(() => {
      const saved = views.current.get(activeId);
      if (saved) void rf.setViewport(saved);
      else fitShown(board, rf.fitView, { padding: 0.2, maxZoom: 1, duration: 0 });
      now.settled = true;
    }, 0);
    return () => clock.clearTimeout(handle);
  }, [activeId, rf, clock, board]);

  // Wiring: a press on a terminal card or a team frame (its header, or an
  // empty spot of its body, which lets presses through to the pane) toggles
  // the wire, and neither selects nor drags the card.
  const swallowClick = useRef(false);
  const onPointerDownCapture = (e: PointerEvent<HTMLDivElement>) => {
    swallowClick.current = false;
    if (draw.onPointerDown(e)) return;
    if (wiring.getState().orcId === null || e.button !== 0) return;
    const target = e.target instanceof Element ? e.target : null;
    let nodeId = target?.closest(".react-flow__node")?.getAttribute("data-id") ?? undefined;
    if (!nodeId && target?.closest(".react-flow__pane")) {
      const p = rf.screenToFlowPosition({ x: e.clientX, y: e.clientY });
      nodeId = teamFrameAt(board.getState().ws()?.nodes ?? EMPTY_NODES, p);
    }
    if (nodeId !== undefined && wireClick(board, wiring, nodeId)) {
      e.preventDefault();
      e.stopPropagation();
      swallowClick.current = true;
    }
  };
  const onClickCapture = (e: MouseEvent<HTMLDivElement>) => {
    if (!swallowClick.current) return;
    swallowClick.current = false;
    e.stopPropagation();
  };

  // Team frames carry their members while dragged; drops refit the frames.
  const frameDrag = useRef<FrameDragRecord | null>(null);
  const onNodeDragStart = useCallback(
    (_: unknown, node: Node) => {
      const ws = board.getState().ws();
      frameDrag.current = node.type === "team" && ws ? startFrameDrag(ws, node) : null;
    },
    [board],
  );
  const onNodeDrag = useCallback(
    (_: unknown, node: Node) => {
      const rec = frameDrag.current;
      if (rec && node.id === rec.frameId) board.getState().onNodesChange(memberMoves(rec, node.position));
    },
    [board],
  );
  const onNodeDragStop = useCallback(
    (_: unknown, node: Node, dragged: Node[]) => {
      frameDrag.current = null;
      if (dropNeedsRefit(board.getState().ws(), dragged.length > 0 ? dragged : [node])) placement.fitTeamFrames();
    },
    [board, placement],
  );

  const actions = board.getState();
  const drawingActive = tool !== "select";
  let className = "board-canvas";
  if (orcId !== null) className += " is-wiring";
  if (drawingActive) className += ` is-drawing tool-${tool}`;

  return (
    <div
      ref={box}
      className={className}
      onPointerDownCapture={onPointerDownCapture}
      onClickCapture={onClickCapture}
      onPointerMove={draw.onPointerMove}
      onPointerOver={onPointerOver}
      onDragOver={draw.onDragOver}
      onDrop={draw.onDrop}
    >
      <ReactFlow
        nodes={shownNodes}
        edges={shownEdges}
        nodeTypes={registry.nodeTypes}
        edgeTypes={registry.edgeTypes}
        defaultEdgeOptions={DEFAULT_EDGE_OPTIONS}
        onNodesChange={actions.onNodesChange}
        onEdgesChange={actions.onEdgesChange}
        onConnect={actions.onConnect}
        onBeforeDelete={onBeforeDelete}
        onNodeDragStart={onNodeDragStart}
        onNodeDrag={onNodeDrag}
        onNodeDragStop={onNodeDragStop}
        minZoom={MIN_ZOOM}
        maxZoom={MAX_ZOOM}
        panOnScroll
        zoomOnPinch
        panOnDrag={drawingActive ? PAN_MIDDLE : PAN_ALL}
        selectionKeyCode="Shift"
        multiSelectionKeyCode={ADD_TO_SELECTION_KEYS}
        elevateNodesOnSelect={false}
        deleteKeyCode={DELETE_KEYS}
        colorMode="dark"
        proOptions={PRO_OPTIONS}
      >
        <BoardDots gap={22} size={1.4} color="var(--bg-dot)" />
        {showMinimap && (
          <MiniMap
            className="board-minimap"
            style={MINIMAP_STYLE}
            position="bottom-right"
            pannable
            zoomable
            bgColor="var(--panel)"
            maskColor="rgba(10, 9, 8, 0.72)"
            nodeBorderRadius={3}
            nodeColor={minimapFill}
            nodeStrokeColor={minimapStroke}
            nodeStrokeWidth={2}
          />
        )}
      </ReactFlow>
      {draw.preview}
    </div>
  );
}
