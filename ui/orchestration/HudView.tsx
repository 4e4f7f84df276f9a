// The orchestrator's feedback over the canvas: what is being planned, the
// result of a plan or a slash command, errors and confirmations.

import { useStore } from "zustand";
import { useServices } from "../app/servicesContext";
import "./orchestration.css";

export function OrchestratorHudView() {
  const { hud } = useServices();
  const msg = useStore(hud);
  if (msg.phase === "hidden") return null;
  const run = (fn: () => unknown) => {
    msg.hide();
    void Promise.resolve()
      .then(fn)
      .catch((err) => console.warn("orchestrator action failed", err));
  };
  return (
    <div className={`orc-hud orc-hud--${msg.phase}`} role="status" aria-live="polite">
      <div className="orc-hud__head">
        {msg.phase === "planning" ? <span className="orc-spinner" aria-hidden="true" /> : <span className="orc-hud__dot" aria-hidden="true" />}
        <span className="orc-hud__title">{msg.title}</span>
        <button type="button" className="orc-icon-btn" title="Dismiss" onClick={msg.hide}>
          ×
        </button>
      </div>
      {msg.lines.length > 0 && (
        <div className="orc-hud__lines">
          {msg.lines.map((l, i) => (
            <div key={i} className={`orc-hud__line${l.tone ? ` tone-${l.tone}` : ""}`}>
              {l.who !== undefined && (
                <>
                  <span className="orc-hud__arrow">→ </span>
                  <span className="orc-hud__who">{l.who}</span>
                  <span className="orc-hud__colon">: </span>
                </>
              )}
              <span className="orc-hud__text">{l.text}</span>
            </div>
          ))}
        </div>
      )}
      {msg.action && msg.phase !== "confirm" && (
        <div className="orc-hud__buttons">
          <button type="button" className="pill-btn primary" onClick={() => run(msg.action!.run)}>
            {msg.action.label}
          </button>
        </div>
      )}
      {msg.phase === "confirm" && msg.confirm && (
        <div className="orc-hud__buttons">
          <button type="button" className="pill-btn" onClick={msg.hide}>
            Cancel
          </button>
          <button type="button" className="pill-btn danger" onClick={() => run(msg.confirm!.run)}>
            {msg.confirm.label}
          </button>
        </div>
      )}
    </div>
  );
}
