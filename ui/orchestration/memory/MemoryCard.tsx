// The memory card: the enabled facts of the active workspace's folder, pushed
// into the consoles and team frames the card is wired to.

import { Handle, Position, type NodeProps } from "@xyflow/react";
import { Brain } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { useBoard, useServices } from "../../app/servicesContext";
import { shownWorkspace } from "../../board/boardStore";
import type { ModuleDeps } from "../../board/features/types";
import { StudioCardFrame } from "../../board/studio/StudioCardFrame";
import { sendToConsoles } from "../planner";
import { memoryText, type MemoryModel } from "./model";
import { agentsWord, cardTargetNames, cardTargets } from "./push";
import "./memory.css";

const SHOWN = 12;

/** The console or team frame under a point, topmost first, other than `self`. */
export function wireTargetAt(doc: Document, x: number, y: number, self: string, isTarget: (id: string) => boolean): string | null {
  const stack = typeof doc.elementsFromPoint === "function" ? doc.elementsFromPoint(x, y) : [];
  for (const el of stack) {
    const node = (el as HTMLElement).closest?.<HTMLElement>(".react-flow__node");
    const id = node?.dataset.id;
    if (id && id !== self && isTarget(id)) return id;
  }
  return null;
}

/** Pushes the card's memory into its wired agents; answers whether anything was sent. */
export async function pushFromCard(deps: Pick<ModuleDeps, "board" | "hud">, model: MemoryModel, cardId: string): Promise<boolean> {
  const { board, hud } = deps;
  const ws = board.getState().ws();
  const folder = ws?.cwd ?? "";
  const entries = model.enabledMemory(folder);
  const text = memoryText(folder, entries);
  if (text === "") {
    hud.getState().showResult("Memory card", [{ text: "No enabled memory to push", tone: "error" }], "error", 3000);
    return false;
  }
  const targets = cardTargets(ws, cardId);
  if (targets.length === 0) {
    hud
      .getState()
      .showResult("Memory card", [{ text: "Wire the card to consoles or team frames first (drag from its handle)", tone: "error" }], "error", 3500);
    return false;
  }
  const outcomes = await sendToConsoles(board, targets, text);
  const sent = outcomes.filter((o) => o.ok).length;
  if (sent === 0) return false;
  hud.getState().showResult("Memory pushed", [{ text: `${entries.length} entries → ${sent} ${agentsWord(sent)}`, tone: "ok" }], "result", 3000);
  return true;
}

export function createMemoryCard(deps: ModuleDeps, model: MemoryModel) {
  const { board, clock } = deps;

  return function MemoryCard({ id, selected }: NodeProps) {
    const { ui } = useServices();
    const ws = useBoard(shownWorkspace);
    const folder = ws?.cwd ?? "";
    const mem = useStore(model.store);
    const [pushing, setPushing] = useState(false);
    const dragging = useRef(false);

    useEffect(() => {
      void model.ensureMemoryLoaded(folder);
    }, [folder]);

    // A connection dragged out of the handle wires the card to whatever
    // console or team frame it is released over, not only over a handle.
    useEffect(() => {
      const onUp = (e: PointerEvent) => {
        if (!dragging.current) return;
        dragging.current = false;
        const w = board.getState().ws();
        const target = wireTargetAt(document, e.clientX, e.clientY, id, (t) => !!(w?.consoles[t] || w?.teams[t]));
        if (!target) return;
        clock.setTimeout(() => {
          const now = board.getState().ws();
          if (now?.edges.some((edge) => edge.source === id && edge.target === target)) return;
          board.getState().onConnect({ source: id, target, sourceHandle: null, targetHandle: null });
        }, 0);
      };
      window.addEventListener("pointerup", onUp, true);
      return () => window.removeEventListener("pointerup", onUp, true);
    }, [id]);

    void mem;
    const enabled = model.enabledMemory(folder);
    const names = cardTargetNames(ws, id);

    const push = async () => {
      setPushing(true);
      try {
        await pushFromCard(deps, model, id);
      } catch {
        // A failing send only ends the pushing state.
      } finally {
        setPushing(false);
      }
    };

    return (
      <>
        <StudioCardFrame
          id={id}
          selected={selected}
          icon={<Brain size={14} />}
          title={
            <span className="mem-card__head" title="Double-click to open the Memory panel" onDoubleClick={() => ui.getState().openTool("memory")}>
              Memory <span className="mem-dim">{enabled.length} active</span>
            </span>
          }
          minWidth={220}
          minHeight={160}
          className="mem-card"
        >
          <div className="mem-card__body nodrag nowheel" data-testid="memory-card-body">
            {enabled.length === 0 ? (
              <div className="mem-dim">No enabled memory. Open the Memory panel to scan or add facts.</div>
            ) : (
              <>
                {enabled.slice(0, SHOWN).map((e) => (
                  <div key={e.id} className="mem-card__line" title={e.body}>
                    <span className="mem-card__cat">{e.category.slice(0, 4).toUpperCase()}</span> {e.title}
                  </div>
                ))}
                {enabled.length > SHOWN && <div className="mem-dim">+{enabled.length - SHOWN} more</div>}
              </>
            )}
          </div>
          <div className="mem-card__foot">
            <span className="mem-card__targets">{names.length > 0 ? `→ ${names.join(", ")}` : "drag the handle to consoles / teams"}</span>
            <button type="button" className="pill-btn nodrag" disabled={pushing} onClick={() => void push()}>
              Push
            </button>
          </div>
        </StudioCardFrame>
        <Handle
          type="source"
          position={Position.Right}
          className="orc-handle"
          onPointerDown={() => {
            dragging.current = true;
          }}
        />
      </>
    );
  };
}
