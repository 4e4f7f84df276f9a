// The orchestrator card until its full card arrives: its frame, the wiring
// switch, and the handle its wires start from.

import { Handle, Position, type NodeProps } from "@xyflow/react";
import { useEffect } from "react";
import { useServices, useWiring } from "../app/servicesContext";
import { StudioCardFrame } from "../board/studio/StudioCardFrame";
import "./orchestration.css";

export function OrchestratorStandIn({ id, selected }: NodeProps) {
  const { wiring } = useServices();
  const wiringOn = useWiring((s) => s.orcId === id);

  // Escape anywhere ends the wiring; so does the card going away.
  useEffect(() => {
    if (!wiringOn) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") wiring.getState().stop();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      if (wiring.getState().orcId === id) wiring.getState().stop();
    };
  }, [wiringOn, wiring, id]);

  const button = wiringOn ? (
    <button type="button" className="pill-btn primary" onClick={() => wiring.getState().stop()}>
      ✓ Done
    </button>
  ) : (
    <button
      type="button"
      className="pill-btn"
      title="Choose which teams and consoles this orchestrator commands"
      onClick={() => wiring.getState().start(id)}
    >
      ⚡ Connect
    </button>
  );
  return (
    <>
      <StudioCardFrame
        id={id}
        selected={selected}
        icon="⚡"
        title="Orchestrator"
        actions={button}
        minWidth={300}
        minHeight={260}
        className={`orc-standin${wiringOn ? " is-wiring" : ""}`}
      >
        <div className="orc-standin__text" data-tour="orchestrator">
          {wiringOn
            ? "Click teams or consoles on the board. Tap Done when finished."
            : "Orders from the command bar go to the consoles wired to this card, or to every console while none is."}
        </div>
      </StudioCardFrame>
      <Handle type="source" position={Position.Right} className="orc-handle" />
    </>
  );
}
