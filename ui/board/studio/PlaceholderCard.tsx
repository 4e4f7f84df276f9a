import type { NodeProps } from "@xyflow/react";
import type { NodeComponent, PanelProps } from "../features/types";
import { StudioCardFrame } from "./StudioCardFrame";

/** A card type whose real card is not built yet: the common frame and a plain note. */
export function placeholderCard(icon: string, title: string): NodeComponent {
  function Placeholder({ id, selected }: NodeProps) {
    return (
      <StudioCardFrame id={id} selected={selected} icon={icon} title={title} className="st-placeholder">
        <div className="st-placeholder-text">This card is not available in this build yet.</div>
      </StudioCardFrame>
    );
  }
  Placeholder.displayName = `Placeholder(${title})`;
  return Placeholder;
}

/** A drawer panel that is not built yet. */
export function placeholderPanel(title: string) {
  function Panel({ onClose }: PanelProps) {
    return (
      <div className="panel-placeholder">
        <div className="panel-head">
          <span className="panel-title">{title}</span>
          <button type="button" className="icon-btn" title="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="panel-placeholder-text">This panel is not available in this build yet.</div>
      </div>
    );
  }
  Panel.displayName = `PlaceholderPanel(${title})`;
  return Panel;
}

/** A drawing node whose real rendering is not built yet. */
export function placeholderShape(kind: string): NodeComponent {
  function Shape({ selected }: NodeProps) {
    return <div className={`draw-placeholder${selected ? " selected" : ""}`}>{kind}</div>;
  }
  Shape.displayName = `PlaceholderShape(${kind})`;
  return Shape;
}

/** An invisible part (widget, overlay or engine) that is not built yet. */
export function Nothing() {
  return null;
}
