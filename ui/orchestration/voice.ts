// Voice: dictation into the command bar while the space bar is held, and the
// switch for spoken planner replies. Dictation uses the web view's speech
// recognition; a web view without one (WebKitGTK here) gets a notice and the
// microphone is never opened, since nothing would turn the sound into text.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { Clock, TimerHandle } from "../app/clock";
import type { KeyValueStorage } from "../board/uiStore";
import type { CommandBarStore } from "./commandBarStore";

export const VOICE_REPLIES_KEY = "rill-harbor.voiceReplies";
export const HOLD_MS = 300;
export const NO_RECOGNITION_MS = 6000;
export const VOICE_ERROR_MS = 4000;
export const MESSAGE_MS = 5000;
export const NO_RECOGNITION_NOTICE = "Speech recognition unavailable in this webview — install local Whisper (see Settings)";
export const PERMISSION_DENIED = "Microphone / speech permission denied";

export interface VoiceState {
  listening: boolean;
  mode: null | "speech" | "recorder";
  interim: string;
  message?: string;
  voiceReplies: boolean;
  setVoiceReplies(on: boolean): void;
  /** Shows a notice in the overlay for `ms`, replacing any earlier one. */
  showMessage(text: string, ms?: number): void;
  reset(): void;
}

export type VoiceStore = UseBoundStore<StoreApi<VoiceState>>;

export interface VoiceDeps {
  storage: KeyValueStorage | null;
  clock: Pick<Clock, "setTimeout" | "clearTimeout">;
}

function readVoiceReplies(storage: KeyValueStorage | null): boolean {
  try {
    return storage?.getItem(VOICE_REPLIES_KEY) === "1";
  } catch {
    return false;
  }
}

export function createVoiceStore(deps: VoiceDeps): VoiceStore {
  let messageTimer: TimerHandle | null = null;
  return create<VoiceState>()((set) => ({
    listening: false,
    mode: null,
    interim: "",
    message: undefined,
    voiceReplies: readVoiceReplies(deps.storage),
    setVoiceReplies: (on) => {
      try {
        deps.storage?.setItem(VOICE_REPLIES_KEY, on ? "1" : "0");
      } catch {
        // Kept for this session only.
      }
      set({ voiceReplies: on });
    },
    showMessage: (text, ms = MESSAGE_MS) => {
      if (messageTimer !== null) deps.clock.clearTimeout(messageTimer);
      set({ message: text });
      messageTimer = deps.clock.setTimeout(() => {
        messageTimer = null;
        set({ message: undefined });
      }, ms);
    },
    reset: () => set({ listening: false, mode: null, interim: "" }),
  }));
}

/** The recognition language: the web view's when it is a language tag, else "en-US" ("C" and "POSIX" are none). */
export function recognitionLanguage(lang: string | undefined | null): string {
  const t = (lang ?? "").trim();
  if (t === "" || /^(c|posix)(?:[._@-]|$)/i.test(t)) return "en-US";
  try {
    return Intl.getCanonicalLocales(t)[0] ?? "en-US";
  } catch {
    return "en-US";
  }
}

/** Whether the focused element takes typed text (so the space bar types a space there). */
export function isTextEntry(el: Element | null | undefined, doc: Document = document): boolean {
  if (!el || el === doc.body || el === doc.documentElement) return false;
  if (el instanceof HTMLElement && el.isContentEditable) return true;
  if (el.classList.contains("xterm-helper-textarea")) return true;
  if (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT") return true;
  return el.closest(".xterm") !== null;
}

// What this code uses of a web speech recogniser.
interface RecognitionAlternative {
  transcript: string;
}
interface RecognitionResult {
  isFinal: boolean;
  0: RecognitionAlternative;
}
export interface RecognitionResultEvent {
  resultIndex: number;
  results: ArrayLike<RecognitionResult>;
}
export interface Recognition {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((e: RecognitionResultEvent) => void) | null;
  onerror: ((e: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}
export type RecognitionCtor = new () => Recognition;

/** The web view's speech recogniser, standard or prefixed, or none. */
export function speechRecognitionOf(win: object): RecognitionCtor | undefined {
  const w = win as { SpeechRecognition?: RecognitionCtor; webkitSpeechRecognition?: RecognitionCtor };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition;
}

export interface DictationDeps {
  voice: VoiceStore;
  commandBar: CommandBarStore;
  clock: Pick<Clock, "setTimeout" | "clearTimeout">;
  /** The recogniser constructor, looked up at each start. */
  recognition: () => RecognitionCtor | undefined;
  language: () => string;
  /** The element holding the keyboard focus. */
  activeElement: () => Element | null;
  logger?: Pick<typeof console, "warn">;
}

export interface KeyEventLike {
  code: string;
  repeat: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  preventDefault(): void;
}

/** Hold-to-talk: the key handlers and the dictation they start and stop. */
export function createDictation(deps: DictationDeps) {
  const { voice, clock } = deps;
  const logger = deps.logger ?? console;
  let held = false;
  let holdTimer: TimerHandle | null = null;
  let started = false;
  let wanted = false;
  let finalText = "";
  let interimText = "";
  let recogniser: Recognition | null = null;

  const clearHold = () => {
    if (holdTimer !== null) clock.clearTimeout(holdTimer);
    holdTimer = null;
  };

  const finish = () => {
    const text = `${finalText} ${interimText}`.replace(/\s+/g, " ").trim();
    voice.getState().reset();
    if (text === "") return;
    try {
      const bar = deps.commandBar.getState();
      const current = bar.text.trim();
      bar.setText(current === "" ? text : `${current} ${text}`);
      bar.focus();
    } catch (err) {
      logger.warn("command bar unavailable", err);
    }
  };

  const fallback = () => {
    // Nothing here turns a recording into text, so the microphone stays closed.
    voice.getState().showMessage(NO_RECOGNITION_NOTICE, NO_RECOGNITION_MS);
  };

  const startDictation = () => {
    started = true;
    wanted = true;
    finalText = "";
    interimText = "";
    const Ctor = deps.recognition();
    if (!Ctor) {
      fallback();
      return;
    }
    try {
      const r = new Ctor();
      r.lang = deps.language();
      r.continuous = true;
      r.interimResults = true;
      r.onresult = (e) => {
        interimText = "";
        for (let i = e.resultIndex; i < e.results.length; i++) {
          const res = e.results[i]!;
          if (res.isFinal) finalText += ` ${res[0].transcript}`;
          else interimText += res[0].transcript;
        }
        voice.setState({ interim: `${finalText} ${interimText}`.trim() });
      };
      r.onerror = (e) => {
        if (e.error === "not-allowed" || e.error === "service-not-allowed") {
          voice.getState().showMessage(PERMISSION_DENIED, VOICE_ERROR_MS);
        } else if (e.error !== "no-speech" && e.error !== "aborted") {
          voice.getState().showMessage(`Speech error: ${e.error}`, VOICE_ERROR_MS);
        }
        if (e.error !== "no-speech") {
          wanted = false;
          voice.getState().reset();
        }
      };
      r.onend = () => {
        if (recogniser === r) recogniser = null;
        finish();
      };
      recogniser = r;
      r.start();
      voice.setState({ listening: true, mode: "speech", interim: "" });
    } catch {
      recogniser = null;
      fallback();
    }
  };

  const stopDictation = () => {
    wanted = false;
    if (recogniser) {
      try {
        recogniser.stop();
      } catch {
        recogniser = null;
        finish();
      }
      return;
    }
    voice.getState().reset();
  };

  const release = (e?: KeyEventLike) => {
    held = false;
    clearHold();
    e?.preventDefault();
    if (started) {
      started = false;
      stopDictation();
    }
  };

  return {
    onKeyDown(e: KeyEventLike): void {
      if (e.code !== "Space" || e.metaKey || e.ctrlKey || e.altKey) return;
      if (isTextEntry(deps.activeElement())) return;
      e.preventDefault();
      if (e.repeat || held) return;
      held = true;
      holdTimer = clock.setTimeout(() => {
        holdTimer = null;
        startDictation();
      }, HOLD_MS);
    },
    onKeyUp(e: KeyEventLike): void {
      if (e.code !== "Space" || !held) return;
      release(e);
    },
    onBlur(): void {
      if (held || started) release();
    },
    dispose(): void {
      held = false;
      clearHold();
      if (recogniser) {
        const r = recogniser;
        recogniser = null;
        r.onend = null;
        try {
          r.abort();
        } catch {
          // Already over.
        }
      }
      started = false;
      wanted = false;
    },
    /** Whether a dictation is wanted (between the hold delay and the release). */
    isWanted: () => wanted,
  };
}
