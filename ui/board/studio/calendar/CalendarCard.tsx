import type { NodeProps } from "@xyflow/react";
import { useState } from "react";
import { useServices } from "../../../app/servicesContext";
import { SHORT_ID_LEN } from "../../ids";
import { ItemDialog } from "../ItemDialog";
import { StudioCardFrame } from "../StudioCardFrame";
import { localDateKey } from "../dates";
import { carriesItem, droppedItem, startItemDrag } from "../itemDrag";
import "../cards.css";
import {
  chipTooltip,
  draftOfEvent,
  draftValid,
  eventColors,
  eventsOf,
  eventsOfDay,
  monthGrid,
  monthTitle,
  moveEvent,
  newEventDraft,
  saveEvent,
  stepMonth,
  weekdayNames,
  type CalendarData,
  type EventDraft,
  type Month,
} from "./calendar";

function EventEditor({ draft, onChange, onSave, onDelete, onCancel }: {
  draft: EventDraft;
  onChange: (d: EventDraft) => void;
  onSave: () => void;
  onDelete: () => void;
  onCancel: () => void;
}) {
  const valid = draftValid(draft);
  return (
    <ItemDialog
      heading={draft.id ? "Edit event" : "New event"}
      title={draft.title}
      onTitle={(title) => onChange({ ...draft, title })}
      valid={valid}
      saveLabel={draft.id ? "Save" : "Add event"}
      onSave={onSave}
      onCancel={onCancel}
      onDelete={draft.id ? onDelete : undefined}
    >
      <div className="st-row">
        <input type="date" aria-label="Date" value={draft.date} onChange={(e) => onChange({ ...draft, date: e.target.value })} />
        <label className="st-row">
          <input type="checkbox" checked={draft.allDay} onChange={(e) => onChange({ ...draft, allDay: e.target.checked })} />
          All day
        </label>
        {!draft.allDay && <input type="time" aria-label="Time" value={draft.time} onChange={(e) => onChange({ ...draft, time: e.target.value })} />}
      </div>
      <div className="st-field">
        <span>Color</span>
        <div className="st-row">
          {eventColors.map((c) => (
            <button
              key={c}
              type="button"
              className={`st-swatch${draft.color === c ? " on" : ""}`}
              style={{ background: c }}
              title={c}
              onClick={() => onChange({ ...draft, color: c })}
            />
          ))}
        </div>
      </div>
      <label className="st-field">
        <span>Notes (optional)</span>
        <textarea rows={3} value={draft.notes} onChange={(e) => onChange({ ...draft, notes: e.target.value })} />
      </label>
    </ItemDialog>
  );
}

export function CalendarCard({ id, data, selected }: NodeProps & { data: CalendarData }) {
  const { board, clock, newId } = useServices();
  const now = new Date(clock.now());
  const todayKey = localDateKey(now);
  const events = eventsOf(data);
  const [shown, setShown] = useState<Month>({ year: now.getFullYear(), month: now.getMonth() });
  const [draft, setDraft] = useState<EventDraft | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [overDay, setOverDay] = useState<string | null>(null);
  const weeks = monthGrid(shown.year, shown.month);
  const setEvents = (next: typeof events) => board.getState().updateNodeData(id, { events: next });

  const endDrag = () => {
    setDragging(null);
    setOverDay(null);
  };

  return (
    <StudioCardFrame
      id={id}
      selected={selected}
      icon="▣"
      title={data.title || "Calendar"}
      className="st-calendar"
      minWidth={420}
      minHeight={320}
      actions={
        <button type="button" className="st-btn" onClick={() => setDraft(newEventDraft(todayKey))}>
          + New
        </button>
      }
    >
      <div className="cal-head nodrag">
        <span className="cal-month">{monthTitle(shown)}</span>
        <span className="st-grow" />
        <button type="button" className="st-btn" onClick={() => setShown({ year: now.getFullYear(), month: now.getMonth() })}>
          Today
        </button>
        <button type="button" className="st-btn" title="Previous month" onClick={() => setShown((m) => stepMonth(m, -1))}>
          ‹
        </button>
        <button type="button" className="st-btn" title="Next month" onClick={() => setShown((m) => stepMonth(m, 1))}>
          ›
        </button>
      </div>
      <div className="cal-weekdays">
        {weekdayNames.map((d) => (
          <span key={d}>{d}</span>
        ))}
      </div>
      <div className="cal-grid nodrag nowheel" style={{ gridTemplateRows: `repeat(${weeks.length}, 1fr)` }}>
        {weeks.flat().map((day) => {
          const key = localDateKey(day);
          const inMonth = day.getMonth() === shown.month;
          const dayEvents = eventsOfDay(events, key);
          return (
            <div
              key={key}
              className={`cal-day${inMonth ? "" : " dim"}${key === todayKey ? " today" : ""}${overDay === key ? " over" : ""}${dayEvents.length > 0 ? " has-events" : ""}`}
              data-date={key}
              title="Double-click to add an event"
              onDoubleClick={(e) => e.target === e.currentTarget && setDraft(newEventDraft(key))}
              onDragOver={(e) => {
                if (!dragging || !carriesItem(e.dataTransfer)) return;
                e.preventDefault();
                e.dataTransfer.dropEffect = "move";
                if (overDay !== key) setOverDay(key);
              }}
              onDrop={(e) => {
                e.preventDefault();
                const eventId = droppedItem(e.dataTransfer, id, (x) => events.some((ev) => ev.id === x));
                endDrag();
                if (eventId) setEvents(moveEvent(events, eventId, key));
              }}
            >
              <span className="cal-num">{day.getDate()}</span>
              {dayEvents.map((ev) => (
                <button
                  key={ev.id}
                  type="button"
                  className="cal-chip"
                  draggable
                  title={chipTooltip(ev)}
                  style={{ background: `${ev.color}2e`, borderColor: `${ev.color}88`, color: ev.color }}
                  onDragStart={(e) => {
                    e.stopPropagation();
                    startItemDrag(e.dataTransfer, id, ev.id);
                    setDragging(ev.id);
                  }}
                  onDragEnd={endDrag}
                  onClick={() => setDraft(draftOfEvent(ev))}
                >
                  {!ev.allDay && ev.time && <span className="cal-time">{ev.time}</span>}
                  {ev.title}
                </button>
              ))}
            </div>
          );
        })}
      </div>
      {draft && (
        <EventEditor
          draft={draft}
          onChange={setDraft}
          onCancel={() => setDraft(null)}
          onDelete={() => {
            setEvents(events.filter((e) => e.id !== draft.id));
            setDraft(null);
          }}
          onSave={() => {
            setEvents(saveEvent(events, draft, () => newId(SHORT_ID_LEN)));
            setDraft(null);
          }}
        />
      )}
    </StudioCardFrame>
  );
}
