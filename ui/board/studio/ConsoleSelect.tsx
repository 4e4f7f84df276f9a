import { useBoard } from "../../app/servicesContext";
import { selectActiveConsoles } from "../boardStore";

export interface ConsoleSelectProps {
  label: string;
  title?: string;
  className?: string;
  onPick: (consoleId: string) => void;
}

/** A drop-down of the shown workspace's consoles that returns to its label after a pick. */
export function ConsoleSelect({ label, title, className, onPick }: ConsoleSelectProps) {
  const consoles = useBoard(selectActiveConsoles);
  return (
    <select
      className={`st-select nodrag${className ? ` ${className}` : ""}`}
      title={title ?? label}
      value=""
      onChange={(e) => {
        const id = e.target.value;
        if (id) onPick(id);
      }}
    >
      <option value="">{label}</option>
      {consoles.length === 0 ? (
        <option value="(none)" disabled>
          (no agents)
        </option>
      ) : (
        consoles.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name} · {c.cliId}
          </option>
        ))
      )}
    </select>
  );
}
