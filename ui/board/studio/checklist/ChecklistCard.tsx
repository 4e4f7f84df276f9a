import type { NodeProps } from "@xyflow/react";
import { useState } from "react";
import { useServices } from "../../../app/servicesContext";
import { SHORT_ID_LEN } from "../../ids";
import { ConsoleSelect } from "../ConsoleSelect";
import { StudioCardFrame } from "../StudioCardFrame";
import { errorText } from "../helpers";
import { useFlash } from "../hooks";
import { carriesItem, droppedItem, startItemDrag } from "../itemDrag";
import { consoleNameOf } from "../nodeData";
import "../cards.css";
import { checklistItems, moveBefore, openObjectivesText, progress, type ChecklistData, type ChecklistItem } from "./checklist";

const RING_R = 15;
const RING_C = 2 * Math.PI * RING_R;

function ProgressRing({ done, total }: { done: number; total: number }) {
  const share = total > 0 ? done / total : 0;
  const complete = total > 0 && done === total;
  return (
    <div className="cl-ring" title={`${done}/${total} done`}>
      <svg width={38} height={38} viewBox="0 0 38 38">
        <circle cx={19} cy={19} r={RING_R} fill="none" stroke="var(--border)" strokeWidth={3.5} />
        <circle
          className={`cl-ring-arc${complete ? " complete" : ""}`}
          cx={19}
          cy={19}
          r={RING_R}
          fill="none"
          stroke={complete ? "var(--ok)" : "var(--accent)"}
          strokeWidth={3.5}
          strokeLinecap={share > 0 ? "round" : "butt"}
          strokeDasharray={`${share * RING_C} ${RING_C}`}
          transform="rotate(-90 19 19)"
        />
      </svg>
      <span className="cl-ring-text">
        {done}/{total}
      </span>
    </div>
  );
}

export function ChecklistCard({ id, data, selected }: NodeProps & { data: ChecklistData }) {
  const { board, newId } = useServices();
  const items = checklistItems(data);
  const title = typeof data.title === "string" ? data.title : "";
  const [draft, setDraft] = useState("");
  const [dragging, setDragging] = useState<string | null>(null);
  const [overRow, setOverRow] = useState<string | null>(null);
  const [flash, setFlash] = useFlash();
  const { done, total } = progress(items);
  const setItems = (next: ChecklistItem[]) => board.getState().updateNodeData(id, { items: next });

  const send = async (consoleId: string) => {
    const text = openObjectivesText(title, items);
    if (text === null) {
      setFlash("Nothing left to do");
      return;
    }
    const state = board.getState();
    const name = consoleNameOf(state, consoleId);
    try {
      await state.sendToConsole(consoleId, text, true);
      setFlash(`Sent to ${name}`);
    } catch (err) {
      setFlash(`Send failed: ${errorText(err)}`);
    }
  };
  const endDrag = () => {
    setDragging(null);
    setOverRow(null);
  };

  return (
    <StudioCardFrame
      id={id}
      selected={selected}
      icon="☑"
      title={title || "Checklist"}
      className="st-checklist"
      minWidth={260}
      minHeight={220}
      actions={<ConsoleSelect label="Send ▾" title="Send open objectives to an agent" onPick={(c) => void send(c)} />}
    >
      {flash && <div className="st-flash">{flash}</div>}
      <div className="cl-head nodrag">
        <input
          className="cl-title"
          placeholder="Untitled checklist"
          value={title}
          onChange={(e) => board.getState().updateNodeData(id, { title: e.target.value })}
        />
        <ProgressRing done={done} total={total} />
      </div>
      <div className="cl-list nodrag nowheel">
        {items.map((item) => (
          <div
            key={item.id}
            data-item={item.id}
            className={`cl-row${item.done ? " done" : ""}${overRow === item.id ? " over" : ""}${dragging === item.id ? " dragging" : ""}`}
            onDragOver={(e) => {
              if (!dragging || !carriesItem(e.dataTransfer)) return;
              e.preventDefault();
              e.dataTransfer.dropEffect = "move";
              if (overRow !== item.id) setOverRow(item.id);
            }}
            onDrop={(e) => {
              e.preventDefault();
              const dragged = droppedItem(e.dataTransfer, id, (x) => items.some((i) => i.id === x));
              endDrag();
              if (dragged) setItems(moveBefore(items, dragged, item.id));
            }}
          >
            <span
              className="cl-grip"
              title="Drag to reorder"
              draggable
              onDragStart={(e) => {
                e.stopPropagation();
                startItemDrag(e.dataTransfer, id, item.id);
                setDragging(item.id);
              }}
              onDragEnd={endDrag}
            >
              ⋮⋮
            </span>
            <button
              type="button"
              className={`cl-tick${item.done ? " on" : ""}`}
              title={item.done ? "Uncheck" : "Check"}
              onClick={() => setItems(items.map((i) => (i.id === item.id ? { ...i, done: !i.done } : i)))}
            >
              {item.done ? "✓" : ""}
            </button>
            <input
              className="cl-text"
              value={item.text}
              onChange={(e) => setItems(items.map((i) => (i.id === item.id ? { ...i, text: e.target.value } : i)))}
            />
            <button type="button" className="cl-delete" title="Delete" onClick={() => setItems(items.filter((i) => i.id !== item.id))}>
              ×
            </button>
          </div>
        ))}
        {items.length === 0 && (
          <div className="cl-empty">
            <div className="cl-ghost" style={{ width: "80%" }} />
            <div className="cl-ghost" style={{ width: "60%" }} />
            <div className="cl-ghost" style={{ width: "70%" }} />
            <div className="cl-empty-text">
              No objectives<span> · Add one to begin</span>
            </div>
          </div>
        )}
      </div>
      <input
        className="cl-add nodrag"
        placeholder="Add an objective"
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          const text = draft.trim();
          if (text) setItems([...items, { id: newId(SHORT_ID_LEN), text, done: false }]);
          setDraft("");
        }}
      />
    </StudioCardFrame>
  );
}
