import { CardResizer } from "../CardResizer";
import type { CSSProperties, ReactNode } from "react";
import { useServices } from "../../app/servicesContext";

export interface StudioCardFrameProps {
  id: string;
  selected?: boolean;
  icon: ReactNode;
  title: ReactNode;
  actions?: ReactNode;
  className?: string;
  minWidth?: number;
  minHeight?: number;
  style?: CSSProperties;
  children?: ReactNode;
}

/** The chrome every studio card shares: resizer, header with close button, body. */
export function StudioCardFrame({
  id,
  selected,
  icon,
  title,
  actions,
  className,
  minWidth = 200,
  minHeight = 140,
  style,
  children,
}: StudioCardFrameProps) {
  const { board } = useServices();
  const classes = ["st-node", selected ? "st-selected" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <>
      <CardResizer minWidth={minWidth} minHeight={minHeight} />
      <div className={classes} style={style}>
        <div className="st-header">
          <span className="st-icon">{icon}</span>
          <span className="st-title">{title}</span>
          <div className="st-actions nodrag">{actions}</div>
          <button
            type="button"
            className="st-close nodrag"
            title="Close"
            onClick={() => void board.getState().removeNode(id)}
          >
            ×
          </button>
        </div>
        <div className="st-body">{children}</div>
      </div>
    </>
  );
}
