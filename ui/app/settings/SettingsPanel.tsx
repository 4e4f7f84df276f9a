import { useEffect, useState } from "react";
import { useServices, useUi } from "../servicesContext";
import { CliCatalog } from "../../terminals/catalog";
import { modKeyLabel } from "../platform";
import { AiPlannerSection } from "./AiPlannerSection";
import type { CliInfo } from "../ipc/types";

export const SHORTCUT_ROWS: ReadonlyArray<readonly [string, string]> = [
  ["⌘T", "new console"],
  ["⌘1…9", "switch workspace"],
  ["⌘K", "focus command bar"],
  ["⇧ drag", "box select"],
  ["@name", "direct a console or team"],
];

function catalogMark(detected: CliInfo[] | null, id: string): { mark: string; cls: string } {
  const hit = detected?.find((d) => d.id === id);
  if (!hit) return { mark: "…", cls: "dim" };
  return hit.installed ? { mark: "✓", cls: "ok" } : { mark: "✗", cls: "ko" };
}

function HelpSection() {
  const { ui, onboarding } = useServices();
  return (
    <div className="settings-row wrap">
      <button
        type="button"
        className="st-btn"
        onClick={() => {
          ui.getState().openDrawer(null);
          onboarding.getState().stopTour();
          requestAnimationFrame(() => onboarding.getState().startTour());
        }}
      >
        Replay the tour
      </button>
      <button
        type="button"
        className="st-btn"
        onClick={() => {
          ui.getState().openDrawer(null);
          onboarding.getState().reset();
        }}
      >
        Show the welcome again
      </button>
    </div>
  );
}

export function SettingsPanel({ onClose }: { onClose: () => void }) {
  const { ui } = useServices();
  const detected = useUi((s) => s.detected);
  const defaultCli = useUi((s) => s.defaultCli);
  const [detecting, setDetecting] = useState(false);

  useEffect(() => {
    void ui.getState().detect();
  }, [ui]);

  const redetect = async () => {
    setDetecting(true);
    try {
      await ui.getState().detect(true);
    } finally {
      setDetecting(false);
    }
  };

  return (
    <div className="settings">
      <div className="settings-head">
        <span className="settings-title">Settings</span>
        <button type="button" className="icon-btn" title="Close" onClick={onClose}>
          ✕
        </button>
      </div>

      <section className="settings-section">
        <div className="section-label">AI planner</div>
        <AiPlannerSection />
      </section>

      <section className="settings-section">
        <div className="section-label">Default CLI for new consoles</div>
        <select value={defaultCli} onChange={(e) => ui.getState().setDefaultCli(e.target.value)}>
          {CliCatalog.map((e) => (
            <option key={e.id} value={e.id}>
              {e.name}
            </option>
          ))}
        </select>
      </section>

      <section className="settings-section">
        <div className="section-label settings-label-row">
          <span>CLI catalog</span>
          <button type="button" className="st-btn small" disabled={detecting} onClick={() => void redetect()}>
            {detecting ? "Detecting…" : "Re-detect"}
          </button>
        </div>
        <div className="cli-catalog">
          {CliCatalog.map((e) => {
            const { mark, cls } = catalogMark(detected, e.id);
            const path = detected?.find((d) => d.id === e.id)?.path;
            return (
              <div className="cli-row" key={e.id}>
                <span className={`cli-mark ${cls}`}>{mark}</span>
                <span className="cli-name">{e.name}</span>
                <span className="cli-path">{path || e.command}</span>
              </div>
            );
          })}
        </div>
      </section>

      <section className="settings-section">
        <div className="section-label">Help</div>
        <HelpSection />
      </section>

      <section className="settings-section">
        <div className="section-label">Shortcuts</div>
        <div className="shortcuts">
          {SHORTCUT_ROWS.map(([key, text]) => (
            <div key={key}>
              <span className="shortcut-key">{modKeyLabel(key)}</span> {text}
            </div>
          ))}
        </div>
      </section>
    </div>
  );
}
