import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../app/testing/manualClock";
import { memoryStorage } from "../app/testing/services";
import { boardHarness } from "../app/testing/harness";
import { createCommandBarStore } from "./commandBarStore";
import {
  createDictation,
  createVoiceStore,
  isTextEntry,
  NO_RECOGNITION_NOTICE,
  recognitionLanguage,
  type Recognition,
  type RecognitionCtor,
  type RecognitionResultEvent,
} from "./voice";

class FakeRecognition implements Recognition {
  static last: FakeRecognition | null = null;
  lang = "";
  continuous = false;
  interimResults = false;
  onresult: ((e: RecognitionResultEvent) => void) | null = null;
  onerror: ((e: { error: string }) => void) | null = null;
  onend: (() => void) | null = null;
  started = false;
  constructor() {
    FakeRecognition.last = this;
  }
  start() {
    this.started = true;
  }
  stop() {
    this.onend?.();
  }
  abort() {}
  say(words: [string, boolean][], from = 0) {
    const results = words.map(([t, isFinal]) => ({ isFinal, 0: { transcript: t } }));
    this.onresult?.({ resultIndex: from, results });
  }
}

function setup(recognition?: RecognitionCtor, active: Element | null = document.body) {
  const clock = new ManualClock();
  const { board } = boardHarness();
  const voice = createVoiceStore({ storage: memoryStorage(), clock });
  const bar = createCommandBarStore({ board, handlers: () => [] });
  const getUserMedia = vi.fn();
  const d = createDictation({
    voice,
    commandBar: bar,
    clock,
    recognition: () => recognition,
    language: () => "de-DE",
    activeElement: () => active,
  });
  const key = (code = "Space", extra: Partial<KeyboardEvent> = {}) => ({
    code,
    repeat: false,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    preventDefault: vi.fn(),
    ...extra,
  });
  return { clock, voice, bar, d, key, getUserMedia };
}

describe("hold to talk", () => {
  it("a short tap starts nothing and types no space; a hold of 300 ms starts listening", async () => {
    const t = setup(FakeRecognition);
    const down = t.key();
    t.d.onKeyDown(down);
    expect(down.preventDefault).toHaveBeenCalled();
    await t.clock.advance(299);
    const up = t.key();
    t.d.onKeyUp(up);
    expect(up.preventDefault).toHaveBeenCalled();
    await t.clock.advance(1000);
    expect(t.voice.getState().listening).toBe(false);

    FakeRecognition.last = null;
    t.d.onKeyDown(t.key());
    t.d.onKeyDown(t.key("Space", { repeat: true }));
    await t.clock.advance(300);
    expect(FakeRecognition.last!).toMatchObject({ started: true, lang: "de-DE", continuous: true, interimResults: true });
    expect(t.voice.getState()).toMatchObject({ listening: true, mode: "speech" });
  });

  it.each([
    ["Control", { ctrlKey: true }, document.body],
    ["Command", { metaKey: true }, document.body],
    ["Alt", { altKey: true }, document.body],
  ])("Space with %s behaves as usual", async (_, extra, active) => {
    const t = setup(FakeRecognition, active);
    const down = t.key("Space", extra);
    t.d.onKeyDown(down);
    await t.clock.advance(500);
    expect(down.preventDefault).not.toHaveBeenCalled();
    expect(t.voice.getState().listening).toBe(false);
  });

  it("typing in a field, the command bar or a terminal never starts dictation", async () => {
    document.body.innerHTML = '<input id="i"><div class="xterm"><span id="t" tabindex="0"></span></div><div id="c" contenteditable="true"></div>';
    for (const id of ["i", "t"]) {
      const t = setup(FakeRecognition, document.getElementById(id));
      const down = t.key();
      t.d.onKeyDown(down);
      await t.clock.advance(500);
      expect(down.preventDefault).not.toHaveBeenCalled();
      expect(t.voice.getState().listening).toBe(false);
    }
    expect(isTextEntry(document.body)).toBe(false);
    expect(isTextEntry(null)).toBe(false);
  });

  it("on release the words are appended to the command bar, which gets the focus", async () => {
    const t = setup(FakeRecognition);
    t.bar.getState().setText(" fix the login ");
    t.d.onKeyDown(t.key());
    await t.clock.advance(300);
    const r = FakeRecognition.last!;
    r.say([["run the", true], ["tests", false]]);
    expect(t.voice.getState().interim).toBe("run the tests");
    t.d.onKeyUp(t.key());
    expect(t.bar.getState()).toMatchObject({ text: "fix the login run the tests", focusSignal: 1 });
    expect(t.voice.getState()).toMatchObject({ listening: false, mode: null, interim: "" });
  });

  it("a recognition without words leaves the bar untouched; losing the window stops and keeps the words", async () => {
    const t = setup(FakeRecognition);
    t.d.onKeyDown(t.key());
    await t.clock.advance(300);
    t.d.onKeyUp(t.key());
    expect(t.bar.getState()).toMatchObject({ text: "", focusSignal: 0 });

    t.d.onKeyDown(t.key());
    await t.clock.advance(300);
    FakeRecognition.last!.say([["hello", true]]);
    t.d.onBlur();
    expect(t.bar.getState().text).toBe("hello");
  });

  it("recognition errors: permission and others are shown; every error but no-speech ends the dictation", async () => {
    const t = setup(FakeRecognition);
    t.d.onKeyDown(t.key());
    await t.clock.advance(300);
    FakeRecognition.last!.onerror!({ error: "no-speech" });
    expect(t.voice.getState()).toMatchObject({ listening: true, message: undefined });
    FakeRecognition.last!.onerror!({ error: "not-allowed" });
    expect(t.voice.getState()).toMatchObject({ listening: false, message: "Microphone / speech permission denied" });
    await t.clock.advance(4000);
    expect(t.voice.getState().message).toBeUndefined();
    FakeRecognition.last!.onerror!({ error: "network" });
    expect(t.voice.getState().message).toBe("Speech error: network");
  });

  it("without speech recognition it shows the notice for 6 s and never asks for the microphone", async () => {
    const mediaDevices = { getUserMedia: vi.fn() };
    Object.defineProperty(navigator, "mediaDevices", { value: mediaDevices, configurable: true });
    const t = setup(undefined);
    t.d.onKeyDown(t.key());
    await t.clock.advance(300);
    expect(t.voice.getState()).toMatchObject({ listening: false, mode: null, message: NO_RECOGNITION_NOTICE });
    t.d.onKeyUp(t.key());
    await t.clock.advance(5999);
    expect(t.voice.getState().message).toBe(NO_RECOGNITION_NOTICE);
    await t.clock.advance(1);
    expect(t.voice.getState().message).toBeUndefined();
    expect(mediaDevices.getUserMedia).not.toHaveBeenCalled();
    expect(t.bar.getState().text).toBe("");
  });
});

describe("voice store", () => {
  it("spoken replies start off and keep their value across restarts", () => {
    const clock = new ManualClock();
    const storage = memoryStorage();
    expect(createVoiceStore({ storage, clock }).getState().voiceReplies).toBe(false);
    createVoiceStore({ storage, clock }).getState().setVoiceReplies(true);
    expect(storage.data["rill-harbor.voiceReplies"]).toBe("1");
    expect(createVoiceStore({ storage, clock }).getState().voiceReplies).toBe(true);
    const broken = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); } };
    const v = createVoiceStore({ storage: broken, clock });
    expect(v.getState().voiceReplies).toBe(false);
    v.getState().setVoiceReplies(true);
    expect(v.getState().voiceReplies).toBe(true);
  });

  it.each([
    ["C", "en-US"],
    ["C.UTF-8", "en-US"],
    ["POSIX", "en-US"],
    ["", "en-US"],
    [undefined, "en-US"],
    ["en_US.UTF-8", "en-US"],
    ["de-de", "de-DE"],
    ["fr", "fr"],
  ])("the recognition language of %s is %s", (lang, out) => {
    expect(recognitionLanguage(lang)).toBe(out);
  });
});
