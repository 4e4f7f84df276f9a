// The hold-space dictation engine and its overlay.

import { useEffect } from "react";
import { useStore } from "zustand";
import { useServices } from "../app/servicesContext";
import { createDictation, recognitionLanguage, speechRecognitionOf } from "./voice";
import "./orchestration.css";

export function VoiceHotkey() {
  const { voice, commandBar, clock } = useServices();
  useEffect(() => {
    const d = createDictation({
      voice,
      commandBar,
      clock,
      recognition: () => speechRecognitionOf(window),
      language: () => recognitionLanguage(navigator.language),
      activeElement: () => document.activeElement,
    });
    const down = (e: KeyboardEvent) => d.onKeyDown(e);
    const up = (e: KeyboardEvent) => d.onKeyUp(e);
    const blur = () => d.onBlur();
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      window.removeEventListener("blur", blur);
      d.dispose();
    };
  }, [voice, commandBar, clock]);
  return null;
}

export function VoiceOverlay() {
  const { voice } = useServices();
  const listening = useStore(voice, (s) => s.listening);
  const mode = useStore(voice, (s) => s.mode);
  const interim = useStore(voice, (s) => s.interim);
  const message = useStore(voice, (s) => s.message);
  if (!listening && !message) return null;
  return (
    <div className="orc-voice" role="status" aria-live="polite">
      {listening && (
        <div className="orc-voice__card">
          <span className="orc-mic" aria-hidden="true">
            <span className="orc-mic__pulse" />
            🎙
          </span>
          <div className="orc-voice__body">
            <div className="orc-voice__label">
              {mode === "recorder" ? "Recording… (release space)" : "Listening… release space to type"}
            </div>
            {interim !== "" && <div className="orc-voice__interim">{interim}</div>}
          </div>
        </div>
      )}
      {message && <div className="orc-voice__msg">{message}</div>}
    </div>
  );
}
