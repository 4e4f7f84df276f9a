import type { ReactNode } from "react";

// The dialog a studio card edits one of its items in (a calendar event, a kanban card):
// a title field first, the card's own fields, then Delete (for a saved item), Cancel and
// Save. Escape or a press beside the dialog cancels; Enter in the title saves when valid.
export function ItemDialog({ heading, title, onTitle, valid, saveLabel, onSave, onCancel, onDelete, children }: {
  heading: string;
  title: string;
  onTitle: (title: string) => void;
  valid: boolean;
  saveLabel: string;
  onSave: () => void;
  onCancel: () => void;
  onDelete?: () => void;
  children: ReactNode;
}) {
  return (
    <div
      className="st-modal-backdrop nodrag nowheel"
      onMouseDown={(e) => e.target === e.currentTarget && onCancel()}
      onKeyDown={(e) => e.key === "Escape" && onCancel()}
    >
      <div className="st-modal" role="dialog">
        <div className="st-modal-title">{heading}</div>
        <label className="st-field">
          <span>Title</span>
          <input autoFocus value={title} onChange={(e) => onTitle(e.target.value)} onKeyDown={(e) => e.key === "Enter" && valid && onSave()} />
        </label>
        {children}
        <div className="st-modal-foot">
          {onDelete && (
            <button type="button" className="st-btn danger" onClick={onDelete}>
              Delete
            </button>
          )}
          <span className="st-grow" />
          <button type="button" className="st-btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="st-btn primary" disabled={!valid} onClick={onSave}>
            {saveLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
