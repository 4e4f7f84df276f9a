// The first-run welcome: what the product is, the project folder, the agents
// found on this machine with an optional Groq key, and what to start with.
// Finishing it starts the guided tour; skipping it does not.

import { useReactFlow } from "@xyflow/react";
import { Check, FolderOpen, HardDrive, LayoutGrid, Network, SquareDashed, Terminal, Users, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { cliInstallPages, GROQ_KEY_PREFIX, groqKeysPage } from "../config";
import { homeTilde, openExternal } from "../external";
import { machineName, modKeyLabel } from "../platform";
import { useBoard, useServices, useUi } from "../servicesContext";
import { errorText } from "../../board/errors";
import { useViewportCenter } from "../../canvas/viewport";
import { CliCatalog, cliEntry } from "../../terminals/catalog";
import { adoptedDefault, finishWelcome, welcomeSteps, type StartChoice } from "./welcome";
import "./welcome.css";

const LAST = welcomeSteps.length;

export function WelcomeDialog() {
  const services = useServices();
  const { onboarding, ipc, ui } = services;
  const { fitView } = useReactFlow();
  const center = useViewportCenter();
  const [step, setStep] = useState(1);
  const [choice, setChoice] = useState<StartChoice>("starter");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [key, setKey] = useState("");
  const [keyStored, setKeyStored] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    dialog.current?.focus();
    ipc.llm.getSettings().then(
      (s) => setKeyStored(s?.hasGroqKey === true),
      () => {},
    );
  }, [ipc]);

  // Entering the agents step looks for installed CLIs and picks an installed default.
  useEffect(() => {
    if (step !== 3) return;
    let live = true;
    void ui
      .getState()
      .detect()
      .then((list) => {
        if (!live) return;
        const next = adoptedDefault(list, ui.getState().defaultCli);
        if (next !== null) ui.getState().setDefaultCli(next);
      });
    return () => {
      live = false;
    };
  }, [step, ui]);

  const skip = () => onboarding.getState().markWelcomeDone();

  const main = async () => {
    if (busy) return;
    if (step === 3 && key.trim() !== "") {
      setBusy(true);
      setError("");
      try {
        await ipc.llm.setGroqKey(key.trim());
        setKeyStored(true);
        setKey("");
      } catch (err) {
        setError(`Couldn't save the Groq key: ${errorText(err)}`);
        setBusy(false);
        return;
      }
      setBusy(false);
    }
    if (step < LAST) {
      setError("");
      setStep(step + 1);
      return;
    }
    setBusy(true);
    setError("");
    try {
      await finishWelcome(services, choice, center, fitView);
      // The dialog goes away with the record; it stays busy until then.
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
    }
  };

  // The window's keys go to the dialog first, and no further.
  const keys = useRef({ busy, main, skip });
  keys.current = { busy, main, skip };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        if (!keys.current.busy) keys.current.skip();
        return;
      }
      if (e.key !== "Enter" || e.shiftKey || e.metaKey || e.ctrlKey) return;
      const focused = document.activeElement;
      if (focused instanceof HTMLSelectElement) return;
      if (focused instanceof HTMLButtonElement && focused.getAttribute("role") !== "radio") return;
      e.preventDefault();
      e.stopPropagation();
      void keys.current.main();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const mainLabel = busy ? (step === LAST ? "Setting up…" : "Saving…") : step === LAST ? "Finish" : "Next";

  return (
    <div className="wc-backdrop">
      <div
        ref={dialog}
        className="wc-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Welcome to Corvessa"
        tabIndex={-1}
      >
        <button type="button" className="wc-skip" title="Skip (Esc)" disabled={busy} onClick={skip}>
          Skip
        </button>
        <div className="wc-body">
          {step === 1 && <WelcomeStep />}
          {step === 2 && <ProjectStep />}
          {step === 3 && <AgentsStep keyText={key} setKeyText={setKey} keyStored={keyStored} />}
          {step === 4 && <StartStep choice={choice} setChoice={setChoice} />}
          {error !== "" && <div className="wc-error">{error}</div>}
        </div>
        <div className="wc-foot">
          <div className="wc-dots" role="group" aria-label={`Step ${step} of ${LAST}`}>
            {welcomeSteps.map((name, i) => (
              <span
                key={name}
                title={name}
                className={`wc-dot${i + 1 === step ? " is-current" : i + 1 < step ? " is-done" : ""}`}
              />
            ))}
          </div>
          <span className="grow" />
          {step > 1 && (
            <button
              type="button"
              className="pill-btn"
              disabled={busy}
              onClick={() => {
                setError("");
                setStep(step - 1);
              }}
            >
              Back
            </button>
          )}
          <button type="button" className="pill-btn primary wc-main" onClick={() => void main()}>
            {mainLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

function Pillar({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <div className="wc-pillar">
      {icon}
      <b>{title}</b>
      <span>{children}</span>
    </div>
  );
}

const iconProps = { size: 22, strokeWidth: 1.6, className: "wc-icon" };

function WelcomeStep() {
  return (
    <>
      <div className="wc-logo">
        <span className="wc-logo__dot" />
        Corvessa
      </div>
      <h2 className="wc-heading">Welcome to Corvessa</h2>
      <p className="wc-lead">
        A canvas where your coding agents run side by side in real terminals, and one orchestrator splits your orders
        across them.
      </p>
      <div className="wc-pillars">
        <Pillar icon={<Terminal {...iconProps} />} title="Real terminals">
          Claude Code, Codex, Gemini… exactly as in your shell.
        </Pillar>
        <Pillar icon={<Network {...iconProps} />} title="One orchestrator">
          Type one order, it dispatches the work to your teams.
        </Pillar>
        <Pillar icon={<HardDrive {...iconProps} />} title="Everything local">
          Your code and sessions stay on this {machineName()}.
        </Pillar>
      </div>
    </>
  );
}

function ProjectStep() {
  const { board, ipc } = useServices();
  const cwd = useBoard((s) => s.ws()?.cwd ?? "");
  const home = useBoard((s) => s.homeDir);
  const [error, setError] = useState("");
  const choose = async () => {
    setError("");
    try {
      const folder = await ipc.fs.pickFolder();
      if (folder) board.getState().setWorkspaceCwd(folder);
    } catch (err) {
      setError(errorText(err));
    }
  };
  return (
    <>
      <h2 className="wc-heading">Pick your project folder</h2>
      <p className="wc-lead">New agents start in this folder. You can change it later per workspace.</p>
      <div className="wc-folder">
        <FolderOpen size={18} strokeWidth={1.6} className="wc-icon" />
        <span className="wc-path mono" title={cwd}>
          <span dir="ltr">{cwd === "" ? "—" : homeTilde(cwd, home)}</span>
        </span>
        <button type="button" className="pill-btn" onClick={() => void choose()}>
          Choose…
        </button>
      </div>
      {error !== "" && <div className="wc-error">{error}</div>}
    </>
  );
}

function AgentsStep(props: { keyText: string; setKeyText(v: string): void; keyStored: boolean }) {
  const { ui, ipc } = useServices();
  const detected = useUi((s) => s.detected);
  const defaultCli = useUi((s) => s.defaultCli);
  const installed = (id: string) => detected?.some((c) => c.id === id && c.installed) ?? false;
  const rows = CliCatalog.filter((e) => e.id !== "shell");
  const options =
    detected === null ? [...CliCatalog] : CliCatalog.filter((e) => e.id === "shell" || installed(e.id));
  // The select always shows the real default, also when it is not installed.
  const missing = !options.some((e) => e.id === defaultCli);
  return (
    <>
      <h2 className="wc-heading">Agents on this {machineName()}</h2>
      <div className="wc-clis">
        {rows.map((e) => {
          const on = installed(e.id);
          const page = cliInstallPages[e.id];
          return (
            <div key={e.id} className={`wc-cli${on ? " is-installed" : ""}`} data-cli={e.id}>
              <span className="wc-cli__mark">
                {on ? <Check size={14} /> : detected !== null ? <X size={14} /> : "…"}
              </span>
              <span className="wc-cli__name">{e.name}</span>
              {detected !== null && !on && page !== undefined && (
                <button type="button" className="link-btn" onClick={() => void openExternal(ipc, page)}>
                  Install ↗
                </button>
              )}
            </div>
          );
        })}
      </div>
      <label className="wc-field">
        <span className="wc-label">Default agent for new consoles</span>
        <select value={defaultCli} onChange={(e) => ui.getState().setDefaultCli(e.target.value)}>
          {options.map((e) => (
            <option key={e.id} value={e.id}>
              {e.name}
            </option>
          ))}
          {missing && (
            <option value={defaultCli}>{`${cliEntry(defaultCli)?.name ?? defaultCli} (not installed)`}</option>
          )}
        </select>
      </label>
      <label className="wc-field">
        <span className="wc-label">
          Groq API key <span className="wc-faint">(optional)</span>
        </span>
        <input
          type="password"
          className="mono"
          autoComplete="off"
          spellCheck={false}
          value={props.keyText}
          placeholder={props.keyStored ? "Saved ✓ — paste a new one to replace it" : `${GROQ_KEY_PREFIX}…`}
          onChange={(e) => props.setKeyText(e.target.value)}
        />
      </label>
      <div className="wc-note">
        Powers the orchestrator; the free tier is enough.{" "}
        <button type="button" className="link-btn" onClick={() => void openExternal(ipc, groqKeysPage)}>
          Get a key ↗
        </button>
      </div>
    </>
  );
}

function StartStep({ choice, setChoice }: { choice: StartChoice; setChoice(c: StartChoice): void }) {
  const defaultCli = useUi((s) => s.defaultCli);
  const cli = cliEntry(defaultCli)?.name ?? defaultCli;
  const cards: { id: StartChoice; icon: ReactNode; title: string; text: string; badge?: string }[] = [
    {
      id: "starter",
      icon: <Users {...iconProps} />,
      title: "Starter team",
      text: `Orchestrator + FRONTEND ×2, BACKEND ×2, REVIEWERS ×1 (${cli}), wired and ready for orders.`,
      badge: "Recommended",
    },
    { id: "one", icon: <LayoutGrid {...iconProps} />, title: "One agent", text: `A single ${cli} console in the middle of the board.` },
    {
      id: "empty",
      icon: <SquareDashed {...iconProps} />,
      title: "Empty board",
      text: modKeyLabel("Start from scratch. ⌘T opens an agent any time."),
    },
  ];
  return (
    <>
      <h2 className="wc-heading">How do you want to start?</h2>
      <div className="wc-cards" role="radiogroup" aria-label="How do you want to start?">
        {cards.map((c) => (
          <button
            key={c.id}
            type="button"
            role="radio"
            aria-checked={choice === c.id}
            data-choice={c.id}
            className={`wc-card${choice === c.id ? " is-selected" : ""}`}
            onClick={() => setChoice(c.id)}
          >
            {c.icon}
            <b>{c.title}</b>
            <span>{c.text}</span>
            {c.badge !== undefined && <span className="wc-badge">{c.badge}</span>}
          </button>
        ))}
      </div>
    </>
  );
}
