import { describe, expect, it } from "vitest";
import { terminalTakesKey } from "./keyFilter";

const key = (k: string, mods: { meta?: boolean; ctrl?: boolean; alt?: boolean } = {}) => ({
  key: k,
  metaKey: mods.meta ?? false,
  ctrlKey: mods.ctrl ?? false,
  altKey: mods.alt ?? false,
});

describe("terminal key filter", () => {
  it.each([
    ["Linux", key("t", { ctrl: true }), false],
    ["Linux", key("K", { ctrl: true }), false],
    ["Linux", key("1", { ctrl: true }), false],
    ["Linux", key("9", { ctrl: true }), false],
    ["Linux", key("0", { ctrl: true }), true],
    ["Linux", key("c", { ctrl: true }), true],
    ["Linux", key("t", { ctrl: true, alt: true }), true],
    ["Linux", key("t", { meta: true }), true],
    ["Linux", key("t"), true],
    ["MacIntel", key("k", { meta: true }), false],
    ["MacIntel", key("T", { meta: true }), false],
    ["MacIntel", key("k", { ctrl: true }), true],
    ["MacIntel", key("3", { meta: true, alt: true }), true],
  ])("on %s %o is taken: %s", (platform, e, taken) => {
    expect(terminalTakesKey(e, platform)).toBe(taken);
  });
});
