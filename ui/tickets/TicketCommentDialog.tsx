import { useState } from "react";
import { createPortal } from "react-dom";
import { useServices } from "../app/servicesContext";
import type { Ticket } from "../app/ipc/types";
import { errorText } from "../board/errors";

export interface TicketCommentDialogProps {
  ticket: Ticket;
  onClose(): void;
  onPosted(): void;
}

/** Posts a comment on the ticket, always to the tracker the ticket came from. */
export function TicketCommentDialog({ ticket, onClose, onPosted }: TicketCommentDialogProps) {
  const { ipc } = useServices();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const post = async () => {
    if (busy || text.trim() === "") return;
    setBusy(true);
    setError("");
    try {
      await ipc.tickets.comment(ticket.provider, ticket.id, text);
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
      return;
    }
    onPosted();
  };
  return createPortal(
    <div className="tk-modal-back" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="tk-modal" role="dialog">
        <div className="tk-form-title">Comment on {ticket.key}</div>
        <textarea
          className="tk-input"
          rows={6}
          autoFocus
          value={text}
          placeholder="Paste the agent's summary…"
          onChange={(e) => setText(e.target.value)}
        />
        {error && <div className="tk-error">{error}</div>}
        <div className="tk-form-buttons">
          <button type="button" className="tk-primary" disabled={busy || text.trim() === ""} onClick={() => void post()}>
            {busy ? "Posting…" : "Post comment"}
          </button>
          <button type="button" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
