// The frame and form rows of the orchestration panels in the drawer, and the
// middle of the visible canvas where new things are placed.

import { useEffect, useState, type ReactNode } from "react";
import { useServices } from "../app/servicesContext";
import { useViewportCenter } from "../canvas/viewport";
import "./orchestration.css";

export interface PanelFrameProps {
  title: ReactNode;
  icon?: ReactNode;
  onClose: () => void;
  actions?: ReactNode;
  children?: ReactNode;
}

export function PanelFrame({ title, icon, onClose, actions, children }: PanelFrameProps) {
  return (
    <div className="orc-panel">
      <div className="orc-panel__head">
        {icon !== undefined && <span className="orc-panel__icon">{icon}</span>}
        <span className="orc-panel__title">{title}</span>
        <span className="orc-panel__gap" />
        {actions}
        <button type="button" className="orc-icon-btn" title="Close" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="orc-panel__body">{children}</div>
    </div>
  );
}

export function PanelField({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <label className="orc-field">
      <span className="orc-field__label">{label}</span>
      {children}
      {hint !== undefined && <span className="orc-field__hint">{hint}</span>}
    </label>
  );
}

/** A function answering the canvas coordinates of the middle of the visible canvas. */
export const useCanvasCenterPosition = useViewportCenter;

/** The clock's time, again every second while mounted. */
export function useNow(): number {
  const { clock } = useServices();
  const [now, setNow] = useState(() => clock.now());
  useEffect(() => {
    // Time may have passed since the first render; the ticks count from now.
    setNow(clock.now());
    let handle = clock.setTimeout(function again() {
      setNow(clock.now());
      handle = clock.setTimeout(again, 1000);
    }, 1000);
    return () => clock.clearTimeout(handle);
  }, [clock]);
  return now;
}
