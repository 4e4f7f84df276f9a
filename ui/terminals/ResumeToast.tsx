// Asks once, for every console that remembers a conversation, whether to
// pick those conversations back up.

import "./terminals.css";
import { createPortal } from "react-dom";
import { useStore } from "zustand";
import { useServices } from "../app/servicesContext";

export function resumeLine(n: number): string {
  return `${n} console${n > 1 ? "s" : ""} can pick up ${n > 1 ? "their" : "its"} last chat`;
}

export function ResumeToast() {
  const { pendingResume, terminals } = useServices();
  const count = useStore(pendingResume, (s) => s.pending.length);
  if (count === 0 || typeof document === "undefined") return null;
  return createPortal(
    <div className="resume-toast panel" role="alertdialog" aria-label="Resume all conversations?">
      <span className="resume-toast-icon" aria-hidden="true">
        ↺
      </span>
      <div className="resume-toast-text">
        <div className="resume-toast-title">Resume all conversations?</div>
        <div className="resume-toast-line">{resumeLine(count)}</div>
      </div>
      <div className="resume-toast-actions">
        <button type="button" className="pill-btn" onClick={() => void terminals.resolveAllResumes(false)}>
          No
        </button>
        <button type="button" className="pill-btn primary" onClick={() => void terminals.resolveAllResumes(true)}>
          Yes
        </button>
      </div>
    </div>,
    document.body,
  );
}
