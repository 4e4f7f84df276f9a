// The command bar: one line to talk to the agents of the shown workspace,
// with @mention completion, its history, and pills for consoles, teams,
// presets, pausing and memory.

import { useReactFlow } from "@xyflow/react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useStore } from "zustand";
import { modKeyLabel } from "../app/platform";
import { useBoard, useServices, useUi } from "../app/servicesContext";
import { shownWorkspace } from "../board/boardStore";
import { ID_LEN } from "../board/ids";
import type { TeamSpec } from "../board/placement";
import { TeamComposer } from "../board/TeamComposer";
import { findTool } from "../board/features/registry";
import { ResumeToast } from "../terminals/ResumeToast";
import {
  acceptMention,
  mentionCandidates,
  mentionQuery,
  presetFromWorkspace,
  historyStep,
  type MentionCandidate,
} from "./commandBarStore";
import { useCanvasCenterPosition } from "./panel";
import { addressedConsoles, wireNewConsole } from "./wiring";
import "./orchestration.css";

export const HINTS = [
  "pass this task to codex",
  "@BACKEND add rate limiting",
  "/status",
  "@all run the tests and fix what fails",
  "have the reviewers check the last commit",
  "@FRONTEND make the header responsive",
  "split the auth refactor between two agents",
];
export const HINTS_KEY = "rill-harbor.cbHintDismissed";
export const HINT_MS = 6000;
export const GROUP_COLORS = ["#f97316", "#fb923c", "#fdba74", "#ea580c", "#c2410c", "#facc15", "#f59e0b", "#fca5a5"];
const KIND_GLYPH: Record<MentionCandidate["kind"], string> = { team: "◆", all: "✱", console: "●" };

function hintsHidden(): boolean {
  try {
    return localStorage.getItem(HINTS_KEY) === "1";
  } catch {
    return false;
  }
}

type Popover = null | "group" | "presets";

export function CommandBar() {
  const services = useServices();
  const { commandBar, board, ui, placement, clock, hud, registry, newId } = services;
  const rf = useReactFlow();
  const center = useCanvasCenterPosition();
  const text = useStore(commandBar, (s) => s.text);
  const focusSignal = useStore(commandBar, (s) => s.focusSignal);
  const ws = useBoard(shownWorkspace);
  const addressed = useMemo(() => addressedConsoles(ws).consoles.length, [ws]);
  const anyPaused = useMemo(() => Object.values(ws?.consoles ?? {}).some((c) => c.paused), [ws]);
  const defaultCli = useUi((s) => s.defaultCli);
  const input = useRef<HTMLTextAreaElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const walk = useRef<{ index: number | null }>({ index: null });
  const [caret, setCaret] = useState(0);
  const [highlight, setHighlight] = useState(0);
  const [dismissedAt, setDismissedAt] = useState<string | null>(null);
  const [popover, setPopover] = useState<Popover>(null);
  const [hidden, setHidden] = useState(hintsHidden);
  const [hint, setHint] = useState(0);
  const pendingCaret = useRef<number | null>(null);

  // Focus requests (Ctrl+K, dictation).
  useEffect(() => {
    if (focusSignal > 0) input.current?.focus();
  }, [focusSignal]);

  // The input grows with its text, 22 px empty, at most 160 px.
  useLayoutEffect(() => {
    const el = input.current;
    if (!el) return;
    el.style.height = "22px";
    if (text !== "") el.style.height = `${Math.min(160, el.scrollHeight)}px`;
    if (pendingCaret.current !== null) {
      el.setSelectionRange(pendingCaret.current, pendingCaret.current);
      setCaret(pendingCaret.current);
      pendingCaret.current = null;
    }
  }, [text]);

  // The example hints advance every 6 s while shown.
  useEffect(() => {
    if (hidden) return;
    let handle = clock.setTimeout(function tick() {
      setHint((h) => (h + 1) % HINTS.length);
      handle = clock.setTimeout(tick, HINT_MS);
    }, HINT_MS);
    return () => clock.clearTimeout(handle);
  }, [hidden, clock]);

  // A press outside the pill row closes the open popover.
  useEffect(() => {
    if (popover === null) return;
    const onDown = (e: PointerEvent) => {
      if (row.current && e.target instanceof Node && !row.current.contains(e.target)) setPopover(null);
    };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [popover]);

  const query = mentionQuery(text, caret);
  const queryKey = query ? `${query.start}:${query.query}` : null;
  const candidates = query && queryKey !== dismissedAt ? mentionCandidates(ws, query.query, addressed) : [];
  useEffect(() => setHighlight(0), [queryKey]);

  const setTextAndCaret = (t: string, c: number) => {
    pendingCaret.current = c;
    commandBar.getState().setText(t);
  };

  const accept = (cand: MentionCandidate) => {
    if (!query) return;
    const next = acceptMention(text, caret, query, cand.label);
    setTextAndCaret(next.text, next.caret);
    input.current?.focus();
  };

  const submit = () => {
    walk.current.index = null;
    commandBar
      .getState()
      .submit()
      .catch((err: unknown) => hud.getState().showError("Sending failed", err));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    const el = e.currentTarget;
    if (candidates.length > 0) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        setHighlight((h) => (h + step + candidates.length) % candidates.length);
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        accept(candidates[Math.min(highlight, candidates.length - 1)]!);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setDismissedAt(queryKey);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit();
      return;
    }
    if (e.key === "Escape") {
      el.blur();
      return;
    }
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      const step = historyStep(commandBar.getState().history, walk.current, e.key === "ArrowUp" ? "up" : "down", {
        text: el.value,
        caret: el.selectionStart,
        selection: el.selectionStart !== el.selectionEnd,
      });
      if (!step) return;
      e.preventDefault();
      walk.current.index = step.index;
      setTextAndCaret(step.text, step.text.length);
    }
  };

  const spawnFour = () => {
    void placement.spawnConsoles({ cliId: defaultCli, count: 4, cols: 2, center: center() });
  };

  const memoryTool = findTool(registry.tools, "memory");
  const placeholder = `Command ${addressed} ${addressed === 1 ? "agent" : "agents"} · @ to direct · hold space to speak`;

  return (
    <div className="command-bar" data-tour="commandbar">
      <ResumeToast />
      <div className="cb-pills" ref={row}>
        <button type="button" className="cb-pill" onClick={() => ui.getState().setNewConsoleOpen(true)}>
          + New console
        </button>
        <button type="button" className="cb-pill" onClick={spawnFour}>
          Spawn 4
        </button>
        <button
          type="button"
          className={`cb-pill${popover === "group" ? " active" : ""}`}
          onClick={() => setPopover(popover === "group" ? null : "group")}
        >
          Group
        </button>
        <button
          type="button"
          className={`cb-pill${popover === "presets" ? " active" : ""}`}
          onClick={() => setPopover(popover === "presets" ? null : "presets")}
        >
          Presets ⌄
        </button>
        <span className="cb-sep" />
        <button type="button" className="cb-pill" disabled={addressed === 0} onClick={() => void board.getState().pauseAll()}>
          ❚❚ Pause all
        </button>
        <button
          type="button"
          className={`cb-pill${anyPaused ? " active" : ""}`}
          disabled={addressed === 0}
          onClick={() => void board.getState().resumeAll()}
        >
          ▶ Resume all
        </button>
        {memoryTool && (
          <button type="button" className="cb-pill" onClick={() => ui.getState().openTool("memory")}>
            {memoryTool.icon} Memory
          </button>
        )}
        {popover === "group" && (
          <GroupPopover
            onClose={() => setPopover(null)}
            onComposed={async (spec) => {
              const teamId = await placement.spawnComposedTeam(spec, center());
              wireNewConsole(board, teamId);
              setPopover(null);
              clock.setTimeout(() => {
                const w = board.getState().ws();
                const nodes = (w?.nodes ?? []).filter((n) => n.id === teamId || w?.consoles[n.id]?.teamId === teamId);
                void rf.fitView({ nodes: nodes.map((n) => ({ id: n.id })), duration: 500, padding: 0.15 });
              }, 120);
            }}
          />
        )}
        {popover === "presets" && (
          <PresetsPopover
            onPick={(id) => {
              board.getState().applyPreset(id);
              placement.fitTeamFrames();
              setPopover(null);
            }}
            onSave={(name) => {
              const preset = presetFromWorkspace(board.getState().ws(), name, newId(ID_LEN));
              if (!preset) return false;
              board.getState().savePreset(preset);
              setPopover(null);
              return true;
            }}
          />
        )}
      </div>
      <div className="cb-main">
        {candidates.length > 0 && (
          <ul className="cb-mentions" role="listbox">
            {candidates.map((c, i) => (
              <li
                key={`${c.kind}:${c.label}`}
                role="option"
                aria-selected={i === highlight}
                className={`cb-mention${i === highlight ? " is-active" : ""}`}
                onMouseDown={(e) => {
                  e.preventDefault();
                  accept(c);
                }}
                onMouseEnter={() => setHighlight(i)}
              >
                <span className="cb-mention__glyph">{KIND_GLYPH[c.kind]}</span>
                <span className="cb-mention__label">@{c.label}</span>
                <span className="cb-mention__hint" style={c.color ? { color: c.color } : undefined}>
                  {c.hint}
                </span>
              </li>
            ))}
          </ul>
        )}
        <span className="cb-prompt" aria-hidden="true">
          ›
        </span>
        <textarea
          ref={input}
          className="cb-input"
          rows={1}
          value={text}
          placeholder={placeholder}
          aria-label="Command bar"
          spellCheck={false}
          onChange={(e) => {
            walk.current.index = null;
            commandBar.getState().setText(e.target.value);
            setCaret(e.target.selectionStart);
          }}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart)}
          onKeyDown={onKeyDown}
          onKeyUp={(e) => e.stopPropagation()}
        />
        {!hidden && text === "" && (
          <span className="cb-hint">
            <button
              type="button"
              className="cb-hint__chip"
              onClick={() => {
                setTextAndCaret(HINTS[hint]!, HINTS[hint]!.length);
                input.current?.focus();
              }}
            >
              Try “{HINTS[hint]}”
            </button>
            <button
              type="button"
              className="cb-hint__close"
              title="Hide hints"
              onClick={() => {
                setHidden(true);
                try {
                  localStorage.setItem(HINTS_KEY, "1");
                } catch {
                  // Hidden for this session only.
                }
              }}
            >
              ✕
            </button>
          </span>
        )}
        <button type="button" className="cb-send" title="Send (Enter)" disabled={text.trim() === ""} onClick={submit}>
          ↵
        </button>
      </div>
    </div>
  );
}

function GroupPopover({ onClose, onComposed }: { onClose: () => void; onComposed: (spec: TeamSpec) => Promise<void> }) {
  const { board, placement } = useServices();
  const selected = useBoard((s) => shownWorkspace(s)?.nodes.filter((n) => n.type === "terminal" && n.selected).map((n) => n.id).join(","));
  const ids = selected ? selected.split(",") : [];
  const [name, setName] = useState("");
  const [role, setRole] = useState("");
  const [color, setColor] = useState(GROUP_COLORS[0]!);

  if (ids.length === 0) {
    return (
      <div className="cb-popover cb-popover--wide" onKeyDown={(e) => e.stopPropagation()}>
        <TeamComposer title="Compose group" onSpawn={onComposed} onCancel={onClose} />
        <div className="cb-popover__tip">
          Tip: select consoles on the board (⇧ drag, {modKeyLabel("⌘")} click) to group existing ones.
        </div>
      </div>
    );
  }
  const create = () => {
    if (name.trim() === "") return;
    const teamId = board.getState().addTeam({ name: name.trim().toUpperCase(), role: role.trim(), color });
    for (const id of ids) board.getState().assignToTeam(id, teamId);
    placement.fitTeamFrames();
    onClose();
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === "Enter") create();
  };
  return (
    <div className="cb-popover">
      <div className="cb-popover__title">
        Group {ids.length} selected {ids.length === 1 ? "console" : "consoles"}
      </div>
      <input className="cb-field" placeholder="Team name (e.g. BACKEND)" value={name} onChange={(e) => setName(e.target.value)} onKeyDown={onKey} autoFocus />
      <input className="cb-field" placeholder="Role (e.g. API and data)" value={role} onChange={(e) => setRole(e.target.value)} onKeyDown={onKey} />
      <div className="cb-swatches">
        {GROUP_COLORS.map((c) => (
          <button
            key={c}
            type="button"
            className={`cb-swatch${c === color ? " is-on" : ""}`}
            style={{ background: c }}
            title={c}
            onClick={() => setColor(c)}
          />
        ))}
      </div>
      <button type="button" className="pill-btn primary" disabled={name.trim() === ""} onClick={create}>
        Create team
      </button>
    </div>
  );
}

function PresetsPopover({ onPick, onSave }: { onPick: (id: string) => void; onSave: (name: string) => boolean }) {
  const presets = useBoard((s) => s.presets);
  const [saving, setSaving] = useState(false);
  const [name, setName] = useState("");
  return (
    <div className="cb-popover">
      {presets.map((p) => (
        <button key={p.id} type="button" className="cb-preset" onClick={() => onPick(p.id)}>
          <span>{p.name}</span>
          <span className="cb-preset__count">{p.teams.reduce((n, t) => n + t.count, 0)}</span>
        </button>
      ))}
      {saving ? (
        <div className="cb-preset-save">
          <input
            className="cb-field"
            placeholder="Preset name"
            value={name}
            autoFocus
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === "Enter") onSave(name);
            }}
          />
          <button type="button" className="pill-btn primary" onClick={() => onSave(name)}>
            Save
          </button>
        </div>
      ) : (
        <button type="button" className="cb-preset cb-preset--save" onClick={() => setSaving(true)}>
          Save current layout as preset
        </button>
      )}
    </div>
  );
}
