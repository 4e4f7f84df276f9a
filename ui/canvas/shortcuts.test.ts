import { describe, expect, it } from "vitest";
import { shortcutAction, type KeyLike } from "./shortcuts";

const LINUX = "Linux x86_64";
const MAC = "MacIntel";
const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key: k,
  code: "",
  metaKey: false,
  ctrlKey: true,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("shortcut table (Control off macOS)", () => {
  it.each([
    ["Ctrl+=", key("="), { kind: "zoomIn" }],
    ["Ctrl++", key("+", { shiftKey: true }), { kind: "zoomIn" }],
    ["Ctrl+NumpadAdd", key("+", { code: "NumpadAdd" }), { kind: "zoomIn" }],
    ["Ctrl+-", key("-"), { kind: "zoomOut" }],
    ["Ctrl+_", key("_", { shiftKey: true }), { kind: "zoomOut" }],
    ["Ctrl+NumpadSubtract", key("-", { code: "NumpadSubtract" }), { kind: "zoomOut" }],
    ["Ctrl+0", key("0"), { kind: "fit" }],
    ["Ctrl+à (French 0 key)", key("à"), { kind: "fit" }],
    ["Ctrl+Numpad0", key("Insert", { code: "Numpad0" }), { kind: "fit" }],
    ["Ctrl+T", key("t"), { kind: "openAgent" }],
    ["Ctrl+Shift+T", key("T", { shiftKey: true }), { kind: "newConsoleDialog" }],
    ["Ctrl+K", key("k"), { kind: "commandBar" }],
    ["Ctrl+1", key("1"), { kind: "workspace", index: 0 }],
    ["Ctrl+9", key("9"), { kind: "workspace", index: 8 }],
    ["Ctrl+Alt+T", key("t", { altKey: true }), null],
    ["Ctrl+Alt+1", key("1", { altKey: true }), null],
    ["T alone", key("t", { ctrlKey: false }), null],
    ["Meta+T (not the modifier here)", key("t", { ctrlKey: false, metaKey: true }), null],
    ["Ctrl+J", key("j"), null],
    ["Ctrl+F1", key("F1"), null],
  ])("%s", (_name, e, action) => {
    expect(shortcutAction(e, LINUX)).toEqual(action);
  });
});

describe("shortcut table on a Mac", () => {
  it("Command is the modifier; Control alone does nothing; Command+Option+T does nothing", () => {
    expect(shortcutAction(key("t", { ctrlKey: false, metaKey: true }), MAC)).toEqual({ kind: "openAgent" });
    expect(shortcutAction(key("t"), MAC)).toBeNull();
    expect(shortcutAction(key("t", { ctrlKey: false, metaKey: true, altKey: true }), MAC)).toBeNull();
  });
});
