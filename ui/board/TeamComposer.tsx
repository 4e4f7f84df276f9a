import { useEffect, useMemo, useState, type CSSProperties } from "react";
import { useServices, useUi } from "../app/servicesContext";
import {
  availableClis,
  chooseRole,
  cliShortName,
  cycleSlot,
  defaultSlotCli,
  glyphFor,
  keepSlotsValid,
  MAX_SLOTS,
  MIN_SLOTS,
  resizeSlots,
  roleLabel,
  slotSummary,
  specFrom,
  teamColors,
  type ComposerForm,
} from "./composer";
import { teamRoles } from "./names";
import type { TeamSpec } from "./placement";

export function CliGlyph({ id, size = 22 }: { id: string; size?: number }) {
  const g = glyphFor(id);
  const style = { "--g": g.color, width: size, height: size, fontSize: size * 0.42 } as CSSProperties;
  return (
    <span className="tc-glyph" style={style}>
      {g.glyph}
    </span>
  );
}

export interface TeamComposerProps {
  title: string;
  verb?: string;
  showWorktree?: boolean;
  onSpawn: (spec: TeamSpec) => Promise<unknown>;
  onCancel?: () => void;
}

export function TeamComposer({ title, verb = "Spawn", showWorktree = true, onSpawn, onCancel }: TeamComposerProps) {
  const { ui } = useServices();
  const detected = useUi((s) => s.detected);
  const defaultCli = useUi((s) => s.defaultCli);
  const available = useMemo(() => availableClis(detected), [detected]);
  const fallback = defaultSlotCli(defaultCli, available);

  const [form, setForm] = useState<ComposerForm>(() => ({
    name: "",
    color: teamColors[0]!,
    role: null,
    rolePrompt: "",
    slots: resizeSlots([], 4, fallback),
    worktree: false,
  }));
  const [promptOpen, setPromptOpen] = useState(false);
  const [launching, setLaunching] = useState(false);

  useEffect(() => {
    if (ui.getState().detected === null) void ui.getState().detect();
  }, [ui]);

  useEffect(() => {
    setForm((f) => {
      const slots = keepSlotsValid(f.slots, available, fallback);
      return slots.every((s, i) => s === f.slots[i]) ? f : { ...f, slots };
    });
  }, [available, fallback]);

  const spawn = async () => {
    if (launching) return;
    setLaunching(true);
    try {
      await onSpawn(specFrom(form));
    } catch {
      // The caller reports its own failure.
    } finally {
      setLaunching(false);
    }
  };

  const slots = form.slots;
  const setSlots = (next: string[]) => setForm((f) => ({ ...f, slots: next }));

  return (
    <div
      className="tc"
      style={{ "--tc": form.color } as CSSProperties}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape") onCancel?.();
      }}
    >
      <div className="tc-head">
        <span className="tc-title">{title}</span>
        {onCancel && (
          <button type="button" className="icon-btn" title="Close" onClick={onCancel}>
            ✕
          </button>
        )}
      </div>
      <div className="tc-name">
        <button
          type="button"
          className="tc-dot"
          title="Change color"
          style={{ background: form.color }}
          onClick={() =>
            setForm((f) => ({ ...f, color: teamColors[(teamColors.indexOf(f.color) + 1) % teamColors.length]! }))
          }
        />
        <input
          autoFocus
          placeholder="Team name (e.g. BACKEND)"
          value={form.name}
          onChange={(e) => {
            const name = e.target.value.toUpperCase();
            setForm((f) => ({ ...f, name }));
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") void spawn();
          }}
        />
      </div>
      <div className="tc-roles">
        {teamRoles.map((r) => (
          <button
            type="button"
            key={r.id}
            className={`tc-role${form.role?.id === r.id ? " on" : ""}`}
            style={{ "--r": r.color } as CSSProperties}
            title={r.rolePrompt || r.role}
            onClick={() => setForm((f) => chooseRole(f, r))}
          >
            <span className="tc-role-dot" />
            {roleLabel(r)}
          </button>
        ))}
        <button
          type="button"
          className={`tc-role tc-role-edit${promptOpen ? " on" : ""}`}
          title="Edit the role prompt"
          onClick={() => setPromptOpen((o) => !o)}
        >
          ✎ prompt
        </button>
      </div>
      {promptOpen && (
        <textarea
          className="tc-prompt"
          rows={3}
          placeholder="Role prompt sent to every console of the team (optional)"
          value={form.rolePrompt}
          onChange={(e) => {
            const rolePrompt = e.target.value;
            setForm((f) => ({ ...f, rolePrompt }));
          }}
        />
      )}
      <div className="tc-label">
        Consoles · {slotSummary(slots)} <span className="tc-hint">click a tile to switch its CLI</span>
      </div>
      <div className="tc-slots">
        {slots.map((id, i) => (
          <button
            type="button"
            key={i}
            className="tc-slot"
            title={`${cliShortName(id)} — click to cycle, right-click to go back`}
            onClick={() => setSlots(cycleSlot(slots, i, 1, available))}
            onContextMenu={(e) => {
              e.preventDefault();
              setSlots(cycleSlot(slots, i, -1, available));
            }}
          >
            <CliGlyph id={id} />
            <span className="tc-slot-name">{cliShortName(id)}</span>
          </button>
        ))}
      </div>
      <div className="tc-fill">
        <span className="tc-fill-label">Fill all</span>
        {available.map((id) => (
          <button
            type="button"
            key={id}
            className={`tc-fill-btn${slots.every((s) => s === id) ? " on" : ""}`}
            title={`All ${cliShortName(id)}`}
            onClick={() => setSlots(slots.map(() => id))}
          >
            <CliGlyph id={id} size={20} />
          </button>
        ))}
      </div>
      <div className="tc-foot">
        <div className="tc-stepper">
          <button
            type="button"
            disabled={slots.length <= MIN_SLOTS}
            onClick={() => setSlots(resizeSlots(slots, slots.length - 1, fallback))}
          >
            −
          </button>
          <span>{slots.length}</span>
          <button
            type="button"
            disabled={slots.length >= MAX_SLOTS}
            onClick={() => setSlots(resizeSlots(slots, slots.length + 1, fallback))}
          >
            +
          </button>
        </div>
        {showWorktree && (
          <label className="check tc-wt">
            <input
              type="checkbox"
              checked={form.worktree}
              onChange={(e) => {
                const worktree = e.target.checked;
                setForm((f) => ({ ...f, worktree }));
              }}
            />{" "}
            worktrees
          </label>
        )}
        <button type="button" className="tc-spawn" disabled={launching} onClick={() => void spawn()}>
          {launching ? "Launching…" : `${verb} ${slots.length}`}
        </button>
      </div>
    </div>
  );
}
