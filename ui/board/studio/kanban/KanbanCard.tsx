import type { NodeProps } from "@xyflow/react";
import { useRef, useState, type DragEvent } from "react";
import { confirmAsync } from "../../../app/confirm";
import { useServices } from "../../../app/servicesContext";
import { SHORT_ID_LEN } from "../../ids";
import { ConsoleSelect } from "../ConsoleSelect";
import { ItemDialog } from "../ItemDialog";
import { StudioCardFrame } from "../StudioCardFrame";
import { useOutsidePress } from "../cardHooks";
import { addDays, localDateKey } from "../dates";
import { errorText } from "../helpers";
import { useFlash } from "../hooks";
import { carriesItem, droppedItem, startItemDrag } from "../itemDrag";
import { consoleNameOf, currentNodeData } from "../nodeData";
import "../cards.css";
import {
  columnsOf,
  deleteColumnQuestion,
  dueLabel,
  isOverdue,
  itemMessage,
  itemsOf,
  kanbanPriorities,
  markAssigned,
  moveItem,
  NEW_COLUMN_TITLE,
  removeColumn,
  renameColumn,
  saveDraft,
  toggleDone,
  type ItemDraft,
  type KanbanColumn,
  type KanbanData,
  type KanbanItem,
  type Priority,
} from "./kanban";

interface Hover {
  col: string;
  /** The item a placeholder shows before; absent for the column's end. */
  before?: string;
  placeholder: boolean;
}

function ItemEditor({ draft, today, onChange, onSave, onCancel }: {
  draft: ItemDraft;
  today: Date;
  onChange: (d: ItemDraft) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const quick: [string, string][] = [
    ["Today", localDateKey(today)],
    ["Tomorrow", localDateKey(addDays(today, 1))],
    ["Next week", localDateKey(addDays(today, 7))],
  ];
  const valid = draft.text.trim() !== "";
  return (
    <ItemDialog
      heading={draft.id ? "Edit card" : "New card"}
      title={draft.text}
      onTitle={(text) => onChange({ ...draft, text })}
      valid={valid}
      saveLabel={draft.id ? "Save" : "Add card"}
      onSave={onSave}
      onCancel={onCancel}
    >
      <label className="st-field">
        <span>Notes (optional)</span>
        <textarea rows={3} value={draft.notes} onChange={(e) => onChange({ ...draft, notes: e.target.value })} />
      </label>
      <div className="st-field">
        <span>Due date</span>
        <div className="st-row">
          {quick.map(([label, key]) => (
            <button
              key={label}
              type="button"
              className={`st-btn${draft.due === key ? " on" : ""}`}
              onClick={() => onChange({ ...draft, due: draft.due === key ? "" : key })}
            >
              {label}
            </button>
          ))}
          <input type="date" value={draft.due} onChange={(e) => onChange({ ...draft, due: e.target.value })} />
          {draft.due && (
            <button type="button" className="st-btn" title="Clear date" onClick={() => onChange({ ...draft, due: "" })}>
              ×
            </button>
          )}
        </div>
      </div>
      <div className="st-field">
        <span>Priority</span>
        <div className="st-tabs">
          {(["", "low", "med", "high"] as const).map((p) => (
            <button key={p || "none"} type="button" className={`st-tab${draft.priority === p ? " on" : ""}`} onClick={() => onChange({ ...draft, priority: p })}>
              {p && <span className="kb-dot" style={{ background: kanbanPriorities[p].color }} />}
              {p ? kanbanPriorities[p].label : "None"}
            </button>
          ))}
        </div>
      </div>
    </ItemDialog>
  );
}

function emptyDraft(col: string): ItemDraft {
  return { col, text: "", notes: "", due: "", priority: "" };
}

function draftOf(item: KanbanItem): ItemDraft {
  return { id: item.id, col: item.col, text: item.text, notes: item.notes ?? "", due: item.due ?? "", priority: item.priority ?? "" };
}

export function KanbanCard({ id, data, selected }: NodeProps & { data: KanbanData }) {
  const { board, clock, newId } = useServices();
  const columns = columnsOf(data);
  const items = itemsOf(data);
  const today = new Date(clock.now());
  const [draft, setDraft] = useState<ItemDraft | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<string | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [hover, setHover] = useState<Hover | null>(null);
  const [flash, setFlash] = useFlash();
  const menuRef = useRef<HTMLDivElement>(null);
  const renameCancelled = useRef(false);
  useOutsidePress(menuRef, menu !== null, () => setMenu(null));

  const store = (patch: Partial<KanbanData>) => board.getState().updateNodeData(id, patch);
  const setCards = (cards: KanbanItem[]) => store({ cards });
  const holds = (itemId: string) => items.some((i) => i.id === itemId);

  const endDrag = () => {
    setDragging(null);
    setHover(null);
  };
  const dragOver = (e: DragEvent, next: Hover) => {
    if (!dragging || !carriesItem(e.dataTransfer)) return;
    e.preventDefault();
    e.stopPropagation();
    e.dataTransfer.dropEffect = "move";
    if (!hover || hover.col !== next.col || hover.before !== next.before || hover.placeholder !== next.placeholder) setHover(next);
  };
  const drop = (e: DragEvent, col: string, before?: string) => {
    e.preventDefault();
    e.stopPropagation();
    const itemId = droppedItem(e.dataTransfer, id, holds);
    endDrag();
    if (itemId && itemId !== before) setCards(moveItem(items, itemId, col, before));
  };

  const send = async (item: KanbanItem, consoleId: string) => {
    const state = board.getState();
    const name = consoleNameOf(state, consoleId);
    try {
      await state.sendToConsole(consoleId, itemMessage(item), true);
    } catch (err) {
      setFlash(`Send failed: ${errorText(err)}`);
      return;
    }
    const fresh = currentNodeData(board.getState(), id) as KanbanData | undefined;
    if (fresh) store({ cards: markAssigned(itemsOf(fresh), item.id, columnsOf(fresh), name) });
    setFlash(`Sent to ${name}`);
  };

  const deleteColumn = async (col: KanbanColumn) => {
    setMenu(null);
    const count = items.filter((i) => i.col === col.id).length;
    if (count > 0 && !(await confirmAsync(deleteColumnQuestion(col.title, count)))) return;
    const fresh = currentNodeData(board.getState(), id) as KanbanData | undefined;
    if (fresh) store(removeColumn(columnsOf(fresh), itemsOf(fresh), col.id));
  };

  const itemFace = (item: KanbanItem) => {
    const prio = item.priority ? kanbanPriorities[item.priority as Priority] : undefined;
    return (
      <div
        key={item.id}
        className={`kb-item${item.done ? " done" : ""}${dragging === item.id ? " dragging" : ""}`}
        data-item={item.id}
        draggable
        onDragStart={(e) => {
          e.stopPropagation();
          startItemDrag(e.dataTransfer, id, item.id);
          setDragging(item.id);
        }}
        onDragEnd={endDrag}
        onDragOver={(e) => dragOver(e, { col: item.col, before: item.id, placeholder: item.id !== dragging })}
        onDrop={(e) => drop(e, item.col, item.id)}
        onDoubleClick={() => setDraft(draftOf(item))}
      >
        {prio && <span className="kb-prio-bar" style={{ background: prio.color }} />}
        <div className="kb-item-head">
          <button
            type="button"
            className={`kb-tick${item.done ? " on" : ""}`}
            title={item.done ? "Mark as not done" : "Mark as done"}
            onClick={() => setCards(toggleDone(items, item.id, columns))}
          >
            {item.done ? "✓" : ""}
          </button>
          <span className="kb-item-text">{item.text}</span>
        </div>
        {item.notes && <div className="kb-item-notes">{item.notes}</div>}
        {(item.due || prio || item.assignee) && (
          <div className="kb-chips">
            {item.due && <span className={`kb-chip${isOverdue(item, today) ? " overdue" : ""}`}>◷ {dueLabel(item.due, today)}</span>}
            {prio && (
              <span className="kb-chip" style={{ color: prio.color }}>
                {prio.label}
              </span>
            )}
            {item.assignee && <span className="kb-chip">@{item.assignee}</span>}
          </div>
        )}
        <div className="kb-item-foot">
          <ConsoleSelect label="Assign ▾" title="Assign to agent (sends the card)" onPick={(c) => void send(item, c)} />
          <span className="st-grow" />
          <button type="button" className="st-icon-btn" title="Edit" onClick={() => setDraft(draftOf(item))}>
            ✎
          </button>
          <button type="button" className="st-icon-btn" title="Delete" onClick={() => setCards(items.filter((i) => i.id !== item.id))}>
            🗑
          </button>
        </div>
      </div>
    );
  };

  const placeholder = <div className="kb-placeholder">Drop here</div>;
  const draggedCol = dragging ? items.find((i) => i.id === dragging)?.col : undefined;

  return (
    <StudioCardFrame id={id} selected={selected} icon="▦" title={data.title || "Kanban"} className="st-kanban" minWidth={420} minHeight={240}>
      {flash && <div className="st-flash">{flash}</div>}
      <div className="kb-board nodrag nowheel">
        {columns.map((col) => {
          const colItems = items.filter((i) => i.col === col.id);
          const over = hover?.col === col.id;
          return (
            <div
              key={col.id}
              className={`kb-col${over ? " over" : ""}`}
              data-col={col.id}
              onDragOver={(e) => dragOver(e, { col: col.id, placeholder: col.id !== draggedCol })}
              onDragLeave={(e) => {
                if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setHover((h) => (h?.col === col.id ? null : h));
              }}
              onDrop={(e) => drop(e, col.id)}
            >
              <div className="kb-col-head">
                {renaming === col.id ? (
                  <input
                    className="kb-col-rename"
                    autoFocus
                    defaultValue={col.title}
                    onBlur={(e) => {
                      if (!renameCancelled.current) store({ columns: renameColumn(columns, col.id, e.target.value) });
                      renameCancelled.current = false;
                      setRenaming(null);
                    }}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") e.currentTarget.blur();
                      if (e.key === "Escape") {
                        renameCancelled.current = true;
                        e.currentTarget.blur();
                      }
                    }}
                  />
                ) : (
                  <span className="kb-col-title" title="Double-click to rename" onDoubleClick={() => setRenaming(col.id)}>
                    {col.title.toUpperCase()}
                  </span>
                )}
                <span className="kb-count">{colItems.length}</span>
                <span className="st-grow" />
                <button type="button" className="st-icon-btn" title="New card" onClick={() => setDraft(emptyDraft(col.id))}>
                  +
                </button>
                <div className="st-menu-anchor" ref={menu === col.id ? menuRef : undefined}>
                  <button type="button" className="st-icon-btn" title="Column options" onClick={() => setMenu(menu === col.id ? null : col.id)}>
                    ⋯
                  </button>
                  {menu === col.id && (
                    <div className="st-menu">
                      <button
                        type="button"
                        className="st-menu-item"
                        onClick={() => {
                          setMenu(null);
                          setRenaming(col.id);
                        }}
                      >
                        Rename
                      </button>
                      {columns.length > 1 && (
                        <button type="button" className="st-menu-item danger" onClick={() => void deleteColumn(col)}>
                          Delete column
                        </button>
                      )}
                    </div>
                  )}
                </div>
              </div>
              <div className="kb-list">
                {colItems.map((item) => (
                  <div key={item.id} className="kb-slot">
                    {over && hover?.placeholder && hover.before === item.id && placeholder}
                    {itemFace(item)}
                  </div>
                ))}
                {over && hover?.placeholder && !hover.before && placeholder}
                {colItems.length === 0 && !(over && hover?.placeholder) && <div className="kb-empty">No cards</div>}
                <button type="button" className="kb-new" onClick={() => setDraft(emptyDraft(col.id))}>
                  + New card
                </button>
              </div>
            </div>
          );
        })}
        <button
          type="button"
          className="kb-add-col"
          title="Add column"
          onClick={() => store({ columns: [...columns, { id: newId(SHORT_ID_LEN), title: NEW_COLUMN_TITLE }] })}
        >
          <span className="kb-add-plus">+</span>
          <span>Column</span>
        </button>
      </div>
      {draft && (
        <ItemEditor
          draft={draft}
          today={today}
          onChange={setDraft}
          onCancel={() => setDraft(null)}
          onSave={() => {
            setCards(saveDraft(items, draft, () => newId(SHORT_ID_LEN)));
            setDraft(null);
          }}
        />
      )}
    </StudioCardFrame>
  );
}
