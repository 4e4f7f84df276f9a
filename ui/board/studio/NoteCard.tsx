import type { NodeProps } from "@xyflow/react";
import type { CSSProperties } from "react";
import { useServices } from "../../app/servicesContext";
import { StudioCardFrame } from "./StudioCardFrame";

export const noteColors = {
  amber: { background: "#3a2a10", border: "#b7791f", label: "Amber" },
  orange: { background: "#3b1f0e", border: "#f97316", label: "Orange" },
  rose: { background: "#3a1820", border: "#e5657f", label: "Rose" },
  sage: { background: "#1c2a1c", border: "#6fae6f", label: "Sage" },
} as const;

type NoteColor = keyof typeof noteColors;

export interface NoteData extends Record<string, unknown> {
  text?: string;
  title?: string;
  color?: string;
}

function isNoteColor(key: unknown): key is NoteColor {
  return typeof key === "string" && Object.prototype.hasOwnProperty.call(noteColors, key);
}

export function NoteCard({ id, data, selected }: NodeProps & { data: NoteData }) {
  const { board } = useServices();
  const current = data.color ?? "amber";
  const colors = noteColors[isNoteColor(current) ? current : "amber"];
  const style = {
    background: colors.background,
    borderColor: colors.border,
    "--note-accent": colors.border,
  } as CSSProperties;
  const swatches = (Object.keys(noteColors) as NoteColor[]).map((key) => (
    <button
      type="button"
      key={key}
      className={`st-swatch${current === key ? " on" : ""}`}
      title={noteColors[key].label}
      style={{ background: noteColors[key].border }}
      onClick={() => board.getState().updateNodeData(id, { color: key })}
    />
  ));
  return (
    <StudioCardFrame
      id={id}
      selected={selected}
      icon="🗒"
      title={data.title || "Note"}
      className="st-note"
      minWidth={160}
      minHeight={120}
      style={style}
      actions={swatches}
    >
      <textarea
        className="st-note-text nodrag nowheel"
        placeholder="Write a note…"
        value={data.text ?? ""}
        onChange={(e) => board.getState().updateNodeData(id, { text: e.target.value })}
      />
    </StudioCardFrame>
  );
}
