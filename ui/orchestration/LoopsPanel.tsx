// The Loops panel: the shown workspace's loops, a gallery of recipes and the
// editor form.

import { useEffect, useRef, useState, type ReactNode } from "react";
import {
  Activity,
  Clock as ClockIcon,
  Coffee,
  Ellipsis,
  FastForward,
  FlaskConical,
  GitCommitHorizontal,
  Hammer,
  Hourglass,
  Pencil,
  Play,
  Plus,
  ScanSearch,
  TextSearch,
  Trash2,
} from "lucide-react";
import { useBoard, useServices } from "../app/servicesContext";
import type { Loop, Workspace } from "../board/types";
import type { PanelProps } from "../board/features/types";
import { relativeAge } from "./helpers";
import {
  buildLoop,
  countdownText,
  customValue,
  EVERY_CHIPS,
  FORM_DEFAULTS,
  IDLE_CHIPS,
  LOOP_RECIPES,
  loopToForm,
  stopText,
  summaryText,
  targetText,
  TIME_CHIPS,
  triggerText,
  clockText,
  type Chip,
  type LoopFormState,
  type RecipeIcon,
} from "./loopForm";
import { isReadyConsole, loopTargets, loopTitle, nextScheduleDue, titleFromPrompt, type LoopsEngine } from "./loops";
import { PanelField, PanelFrame, useNow } from "./panel";

const RECIPE_ICONS: Record<RecipeIcon, typeof Activity> = {
  activity: Activity,
  "fast-forward": FastForward,
  hammer: Hammer,
  flask: FlaskConical,
  commit: GitCommitHorizontal,
  scan: ScanSearch,
  coffee: Coffee,
  plus: Plus,
};

type View = { kind: "list" } | { kind: "gallery" } | { kind: "form"; form: LoopFormState; editId?: string };

export function makeLoopsPanel(engine: Pick<LoopsEngine, "runLoopNow" | "checks">) {
  return function LoopsPanel({ onClose }: PanelProps) {
    const ws = useBoard((s) => s.ws());
    const [view, setView] = useState<View>({ kind: "list" });
    if (!ws) return null;
    const showGallery = view.kind === "gallery" || (view.kind === "list" && ws.loops.length === 0);
    const toList = () => setView({ kind: "list" });
    let actions: ReactNode = null;
    if (view.kind === "list" && ws.loops.length > 0) {
      actions = (
        <button type="button" className="st-btn primary small loops__new" onClick={() => setView({ kind: "gallery" })}>
          <Plus size={12} /> New loop
        </button>
      );
    } else if (view.kind !== "list") {
      actions = (
        <button type="button" className="st-btn small" onClick={toList}>
          Back
        </button>
      );
    }
    return (
      <PanelFrame title="Loops" icon="↻" onClose={onClose} actions={actions}>
        {view.kind === "form" ? (
          <LoopForm ws={ws} initial={view.form} editId={view.editId} onDone={toList} />
        ) : showGallery ? (
          <Gallery empty={ws.loops.length === 0} onPick={(draft) => setView({ kind: "form", form: { ...FORM_DEFAULTS, ...draft } })} />
        ) : (
          <LoopList ws={ws} engine={engine} onEdit={(form, editId) => setView({ kind: "form", form, editId })} />
        )}
      </PanelFrame>
    );
  };
}

function Gallery({ empty, onPick }: { empty: boolean; onPick: (draft: Partial<LoopFormState>) => void }) {
  return (
    <div className="loops-gallery">
      <p className="loops__help">
        {empty ? "No loops yet. " : ""}A loop re-sends an instruction to your consoles on a schedule, when they go idle, or when their output
        matches — and can retire itself once a goal is met. Start from a template:
      </p>
      {LOOP_RECIPES.map((r) => {
        const Icon = RECIPE_ICONS[r.icon];
        return (
          <button type="button" key={r.id} className="loops-recipe" data-recipe={r.id} onClick={() => onPick(r.draft)}>
            <Icon size={16} />
            <span className="loops-recipe__text">
              <span className="loops-recipe__title">{r.title}</span>
              <span className="loops-recipe__blurb">{r.blurb}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
}

function LoopList({
  ws,
  engine,
  onEdit,
}: {
  ws: Workspace;
  engine: Pick<LoopsEngine, "runLoopNow" | "checks">;
  onEdit: (form: LoopFormState, id: string) => void;
}) {
  const now = useNow();
  const checks = engine.checks();
  return (
    <div className="loops-list">
      {ws.loops.map((loop) => (
        <LoopRow
          key={loop.id}
          ws={ws}
          loop={loop}
          now={now}
          checking={checks.checking[loop.id] === true}
          lastCheck={checks.lastCheck[loop.id]}
          onRun={() => void engine.runLoopNow(loop.id)}
          onEdit={() => onEdit(loopToForm(loop, now), loop.id)}
        />
      ))}
    </div>
  );
}

export function loopStateText(ws: Workspace, loop: Loop, now: number, checking: boolean): string {
  if (checking) return "checking goal…";
  if (loop.active) {
    if (loop.trigger.type === "idle") return "watching idle";
    if (loop.trigger.type === "output") return "watching output";
    if (!loopTargets(ws, loop).some(isReadyConsole)) return "waiting for consoles";
    const due = nextScheduleDue(loop)!;
    return due <= now ? "due" : `in ${countdownText(due - now)}`;
  }
  if (loop.endedReason === "goal") return "goal met";
  if (loop.endedReason === "maxRuns") return "max runs";
  if (loop.endedReason === "time") return "time's up";
  return "off";
}

function LoopRow(props: {
  ws: Workspace;
  loop: Loop;
  now: number;
  checking: boolean;
  lastCheck: { at: number; met: boolean; note: string } | undefined;
  onRun: () => void;
  onEdit: () => void;
}) {
  const { ws, loop, now, lastCheck } = props;
  const { board } = useServices();
  const [menu, setMenu] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menu) return;
    const away = (e: MouseEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setMenu(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [menu]);
  const flip = () => {
    const patch: Partial<Loop> = { active: !loop.active };
    if (!loop.active) patch.endedReason = undefined;
    board.getState().updateLoop(loop.id, patch);
  };
  const meta = [triggerText(loop), targetText(ws, loop), stopText(loop)];
  if (loop.background) meta.push("background");
  let footer = `last run ${relativeAge(loop.lastRunMs, now)}`;
  if (lastCheck) {
    footer += ` · last check ${relativeAge(lastCheck.at, now)}: ${lastCheck.met ? "met" : "not yet"}`;
    if (lastCheck.note !== "") footer += ` — ${lastCheck.note}`;
  }
  return (
    <div className={`loops-row${loop.active ? " is-active" : ""}`} data-loop={loop.id}>
      <div className="loops-row__head">
        <button
          type="button"
          role="switch"
          aria-checked={loop.active}
          className={`loops-switch${loop.active ? " is-on" : ""}`}
          title={loop.active ? "Turn off" : "Turn on"}
          onClick={flip}
        />
        <span className="loops-row__title" title={loop.prompt}>
          {loopTitle(loop)}
        </span>
        <span className="loops-row__runs">{loop.runs === 1 ? "1 run" : `${loop.runs} runs`}</span>
        <span className="loops-row__state">{loopStateText(ws, loop, now, props.checking)}</span>
        <button type="button" className="orc-icon-btn" title="Run now" onClick={props.onRun}>
          <Play size={13} />
        </button>
        <div className="loops-menu" ref={menuRef}>
          <button type="button" className="orc-icon-btn" title="More" onClick={() => setMenu(!menu)}>
            <Ellipsis size={13} />
          </button>
          {menu && (
            <div className="loops-menu__list">
              <button
                type="button"
                onClick={() => {
                  setMenu(false);
                  props.onEdit();
                }}
              >
                <Pencil size={12} /> Edit
              </button>
              <button
                type="button"
                className="is-danger"
                onClick={() => {
                  setMenu(false);
                  board.getState().removeLoop(loop.id);
                }}
              >
                <Trash2 size={12} /> Delete
              </button>
            </div>
          )}
        </div>
      </div>
      <div className="loops-row__meta">{meta.join(" · ")}</div>
      <div className="loops-row__prompt">{loop.prompt}</div>
      <div className="loops-row__footer">{footer}</div>
    </div>
  );
}

function ChipRow({ chips, value, unit, min = 1, onChange }: { chips: Chip[]; value: number; unit: string; min?: number; onChange: (v: number) => void }) {
  const [custom, setCustom] = useState(() => !chips.some((c) => c.value === value));
  return (
    <div className="loops-chips">
      {chips.map((c) => (
        <button
          type="button"
          key={c.value}
          className={`loops-chip${!custom && c.value === value ? " is-on" : ""}`}
          onClick={() => {
            setCustom(false);
            onChange(c.value);
          }}
        >
          {c.label}
        </button>
      ))}
      <button type="button" className={`loops-chip${custom ? " is-on" : ""}`} onClick={() => setCustom(true)}>
        Custom
      </button>
      {custom && (
        <span className="loops-custom">
          <input
            type="number"
            min={1}
            className="loops-input loops-input--num"
            value={value}
            onChange={(e) => onChange(Math.max(min, customValue(e.target.value)))}
          />
          {unit}
        </span>
      )}
    </div>
  );
}

function Toggle({ on, label, onChange, children }: { on: boolean; label: string; onChange: (on: boolean) => void; children?: ReactNode }) {
  return (
    <div className="loops-stop">
      <label className="loops-stop__head">
        <input type="checkbox" checked={on} onChange={(e) => onChange(e.target.checked)} /> {label}
      </label>
      {on && children !== undefined && <div className="loops-stop__body">{children}</div>}
    </div>
  );
}

function TwoWay<T extends string>({ value, options, onChange }: { value: T; options: [T, string][]; onChange: (v: T) => void }) {
  return (
    <div className="loops-twoway">
      {options.map(([v, label]) => (
        <button type="button" key={v} className={`loops-chip${v === value ? " is-on" : ""}`} onClick={() => onChange(v)}>
          {label}
        </button>
      ))}
    </div>
  );
}

const TRIGGERS: { type: LoopFormState["trigger"]; title: string; sub: string; Icon: typeof Activity }[] = [
  { type: "schedule", title: "On a schedule", sub: "Every N minutes", Icon: ClockIcon },
  { type: "idle", title: "When it goes idle", sub: "Agent stops working", Icon: Hourglass },
  { type: "output", title: "When output contains", sub: "Regex on new output", Icon: TextSearch },
];

function LoopForm({ ws, initial, editId, onDone }: { ws: Workspace; initial: LoopFormState; editId?: string; onDone: () => void }) {
  const { board, clock } = useServices();
  const [form, setForm] = useState(initial);
  const [error, setError] = useState("");
  const set = (patch: Partial<LoopFormState>) => setForm((f) => ({ ...f, ...patch }));
  const save = () => {
    setError("");
    const now = clock.now();
    const built = buildLoop(form, now);
    if ("error" in built) {
      setError(built.error);
      return;
    }
    if (editId) board.getState().updateLoop(editId, { name: undefined, ...built.fields, active: true, endedReason: undefined });
    else board.getState().addLoop({ ...built.fields, active: true, createdMs: now });
    onDone();
  };
  const consoles = Object.values(ws.consoles);
  return (
    <div className="loops-form">
      <PanelField label="Instruction">
        <textarea
          className="loops-input"
          rows={4}
          autoFocus
          placeholder="What should be sent to the agent each time the loop fires?"
          value={form.prompt}
          onChange={(e) => set({ prompt: e.target.value })}
        />
      </PanelField>
      <input
        className="loops-input"
        placeholder={`Name (optional) — ${form.prompt.trim() === "" ? "auto from instruction" : titleFromPrompt(form.prompt)}`}
        value={form.name}
        onChange={(e) => set({ name: e.target.value })}
      />
      <div className="orc-field">
        <span className="orc-field__label">Trigger</span>
        <div className="loops-triggers">
          {TRIGGERS.map(({ type, title, sub, Icon }) => (
            <button
              type="button"
              key={type}
              data-trigger={type}
              className={`loops-trigger${form.trigger === type ? " is-on" : ""}`}
              onClick={() => set({ trigger: type })}
            >
              <Icon size={14} />
              <span className="loops-trigger__title">{title}</span>
              <span className="loops-trigger__sub">{sub}</span>
            </button>
          ))}
        </div>
        {form.trigger === "schedule" && <ChipRow chips={EVERY_CHIPS} value={form.everyMin} unit="min" onChange={(v) => set({ everyMin: v })} />}
        {form.trigger === "idle" && <ChipRow chips={IDLE_CHIPS} value={form.idleSec} unit="sec" min={5} onChange={(v) => set({ idleSec: v })} />}
        {form.trigger === "output" && (
          <input
            className="loops-input loops-input--mono"
            placeholder="error|failed  (case-insensitive regex)"
            value={form.pattern}
            onChange={(e) => set({ pattern: e.target.value })}
          />
        )}
      </div>
      <div className="orc-field">
        <span className="orc-field__label">Target</span>
        <TwoWay
          value={form.target}
          options={[
            ["all", "All consoles"],
            ["pick", "Pick consoles"],
          ]}
          onChange={(target) => set({ target })}
        />
        {form.target === "pick" && (
          <div className="loops-chips">
            {consoles.length === 0 && <span className="loops__help">No console in this workspace.</span>}
            {consoles.map((c) => {
              const team = c.teamId ? ws.teams[c.teamId] : undefined;
              const on = form.picked.includes(c.id);
              return (
                <button
                  type="button"
                  key={c.id}
                  className={`loops-chip${on ? " is-on" : ""}`}
                  onClick={() => set({ picked: on ? form.picked.filter((p) => p !== c.id) : [...form.picked, c.id] })}
                >
                  {c.name}
                  {team ? ` · ${team.name}` : ""}
                </button>
              );
            })}
          </div>
        )}
      </div>
      <div className="orc-field">
        <span className="orc-field__label">Stop</span>
        <Toggle on={form.stopRuns} label="After a number of runs" onChange={(stopRuns) => set({ stopRuns })}>
          <span className="loops-custom">
            <input
              type="number"
              min={1}
              className="loops-input loops-input--num"
              value={form.maxRuns}
              onChange={(e) => set({ maxRuns: customValue(e.target.value) })}
            />
            runs
          </span>
        </Toggle>
        <Toggle on={form.stopTime} label="After a time limit" onChange={(stopTime) => set({ stopTime })}>
          <ChipRow chips={TIME_CHIPS} value={form.timeMin} unit="min" onChange={(v) => set({ timeMin: v })} />
          <span className="orc-field__hint">ends around {clockText(clock.now() + form.timeMin * 60_000)}</span>
        </Toggle>
        <Toggle on={form.stopGoal} label="When a goal is met" onChange={(stopGoal) => set({ stopGoal })}>
          <TwoWay
            value={form.goalKind}
            options={[
              ["command", "A command passes"],
              ["agent", "An agent judges"],
            ]}
            onChange={(goalKind) => set({ goalKind })}
          />
          {form.goalKind === "command" ? (
            <PanelField label="" hint="Run in the console's folder after each run settles; exit code 0 retires the loop.">
              <input
                className="loops-input loops-input--mono loops-goal-cmd"
                placeholder="npm test"
                value={form.goalCmd}
                onChange={(e) => set({ goalCmd: e.target.value })}
              />
            </PanelField>
          ) : (
            <PanelField label="" hint="Claude (read-only, in the repo) reads the session and answers YES/NO after each run.">
              <input
                className="loops-input"
                placeholder="All tests pass and the feature is committed"
                value={form.goalText}
                onChange={(e) => set({ goalText: e.target.value })}
              />
            </PanelField>
          )}
        </Toggle>
        <Toggle on={form.background} label="Keep running behind other tabs" onChange={(background) => set({ background })} />
      </div>
      <p className="loops-summary">{summaryText(form, ws)}</p>
      {error !== "" && <p className="loops-error">{error}</p>}
      <div className="loops-form__buttons">
        <button type="button" className="st-btn" onClick={onDone}>
          Cancel
        </button>
        <span className="orc-panel__gap" />
        <button type="button" className="st-btn primary loops-save" onClick={save}>
          {editId ? "Save loop" : "Create loop"}
        </button>
      </div>
    </div>
  );
}
