import { expect, it } from "vitest";
import { hasModKey, machineName, modKeyLabel } from "./platform";

it.each([
  ["⌘", "MacIntel", "⌘"],
  ["⌘", "Linux x86_64", "Ctrl+"],
  ["⌘K", "MacIntel", "⌘K"],
  ["⌘K", "Linux x86_64", "Ctrl+K"],
  ["⌘1…9", "Win32", "Ctrl+1…9"],
  ["⇧ drag", "Linux x86_64", "⇧ drag"],
  ["Press ⌘ K", "Linux x86_64", "Press Ctrl+K"],
])("modKeyLabel(%j) on %s reads %j", (label, platform, out) => {
  expect(modKeyLabel(label, platform)).toBe(out);
});

it("the modifier is Command on a Mac and Control elsewhere", () => {
  expect(hasModKey({ metaKey: true, ctrlKey: false }, "MacIntel")).toBe(true);
  expect(hasModKey({ metaKey: true, ctrlKey: false }, "Linux x86_64")).toBe(false);
  expect(hasModKey({ metaKey: false, ctrlKey: true }, "Linux x86_64")).toBe(true);
});

it.each([
  ["MacIntel", "Mac"],
  ["Linux x86_64", "computer"],
  ["Win32", "computer"],
])("on %s the machine is called a %s", (platform, name) => {
  expect(machineName(platform)).toBe(name);
});
