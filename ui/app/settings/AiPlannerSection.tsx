import { useCallback, useEffect, useState } from "react";
import { useServices } from "../servicesContext";
import { DEFAULT_GROQ_MODEL, GROQ_KEY_PREFIX, groqKeysPage } from "../config";
import { errorText } from "../../board/errors";
import type { LlmSettings } from "../ipc/types";

interface Message {
  text: string;
  ok: boolean;
}

export function AiPlannerSection() {
  const { ipc } = useServices();
  const [settings, setSettings] = useState<LlmSettings | null>(null);
  const [model, setModel] = useState(DEFAULT_GROQ_MODEL);
  const [key, setKey] = useState("");
  const [message, setMessage] = useState<Message | null>(null);
  const [busy, setBusy] = useState(false);

  const reload = useCallback(async () => {
    try {
      const s = await ipc.llm.getSettings();
      setSettings(s);
      setModel(s.groqModel || DEFAULT_GROQ_MODEL);
    } catch (err) {
      setMessage({ text: errorText(err), ok: false });
    }
  }, [ipc]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setMessage(null);
    try {
      await action();
    } catch (err) {
      setMessage({ text: errorText(err), ok: false });
    } finally {
      setBusy(false);
    }
  };

  const engine = settings?.engine ?? "groq";
  const hasKey = settings?.hasGroqKey ?? false;

  const chooseEngine = (next: "groq" | "claude") =>
    run(async () => {
      await ipc.llm.setSettings({ engine: next });
      await reload();
    });

  const commitModel = () => {
    const next = model.trim() || DEFAULT_GROQ_MODEL;
    if (next === settings?.groqModel) return;
    void run(async () => {
      await ipc.llm.setSettings({ groqModel: next });
      await reload();
    });
  };

  const host = new URL(groqKeysPage).host;

  return (
    <div className="ai-planner">
      <label className="radio">
        <input type="radio" name="llm-engine" checked={engine === "groq"} onChange={() => void chooseEngine("groq")} /> Groq{" "}
        <span className="dim">— fast &amp; cheap (default)</span>
      </label>
      <label className="radio">
        <input type="radio" name="llm-engine" checked={engine === "claude"} onChange={() => void chooseEngine("claude")} />{" "}
        Claude CLI <span className="dim">— uses your Claude subscription quota</span>
      </label>

      <label className="field">
        <span className="field-label">Groq model</span>
        <input
          className="mono"
          value={model}
          onChange={(e) => setModel(e.target.value)}
          onBlur={commitModel}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
          }}
        />
      </label>

      <div className="field">
        <div className="field-label settings-label-row">
          <span>Groq API key</span>
          {hasKey ? <span className="ok">key saved ✓</span> : <span className="dim">no key</span>}
        </div>
        <div className="settings-row">
          <input
            className="mono grow"
            type="password"
            autoComplete="off"
            value={key}
            placeholder={hasKey ? "•••••••• (replace)" : `${GROQ_KEY_PREFIX}…`}
            onChange={(e) => setKey(e.target.value)}
          />
          <button
            type="button"
            className="st-btn primary"
            disabled={busy || key.trim() === ""}
            onClick={() =>
              void run(async () => {
                await ipc.llm.setGroqKey(key.trim());
                setKey("");
                await reload();
              })
            }
          >
            Save
          </button>
          <button
            type="button"
            className="st-btn"
            disabled={busy || !hasKey}
            onClick={() =>
              void run(async () => {
                await ipc.llm.setGroqKey(null);
                await reload();
                setMessage({ text: "Key removed.", ok: true });
              })
            }
          >
            Remove
          </button>
        </div>
      </div>

      <div className="settings-row">
        <button type="button" className="link-btn" onClick={() => ipc.openUrl(groqKeysPage).catch(() => {})}>
          Get a key at {host} ↗
        </button>
        <button
          type="button"
          className="st-btn small"
          disabled={busy || !hasKey}
          onClick={() =>
            void run(async () => {
              const reply = (await ipc.llm.testGroq()).trim();
              setMessage({ text: reply || "(empty reply)", ok: true });
            })
          }
        >
          {busy ? "…" : "Test"}
        </button>
      </div>

      {message && <div className={`llm-msg ${message.ok ? "ok" : "err"}`}>{message.text}</div>}
    </div>
  );
}
