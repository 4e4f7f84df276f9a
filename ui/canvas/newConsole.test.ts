import { describe, expect, it } from "vitest";
import { chipState, clampCount, launchLabel, launchNames } from "./newConsole";

describe("count field", () => {
  it.each([
    ["1", 1],
    ["3", 3],
    ["12", 12],
    ["40", 12],
    ["0", 1],
    ["-4", 1],
    ["", 1],
    ["abc", 1],
    ["2.7", 2],
  ])("%j becomes %i", (raw, n) => {
    expect(clampCount(raw)).toBe(n);
  });
});

describe("launch names", () => {
  it.each([
    ["one console: the typed name", 1, "  Scout ", "Pip", ["Scout"]],
    ["one console, emptied name: the offered one", 1, "  ", "Pip", ["Pip"]],
    ["a typed prefix numbers each console", 3, "Reviewer", "Pip", ["Reviewer 1", "Reviewer 2", "Reviewer 3"]],
    ["the untouched offered name: free names are picked", 3, "Pip", "Pip", undefined],
    ["an emptied prefix: free names are picked", 3, "", "Pip", undefined],
  ])("%s", (_what, count, typed, offered, names) => {
    expect(launchNames(count, typed, offered)).toEqual(names);
  });
});

describe("CLI chips", () => {
  const detected = [
    { id: "claude", name: "Claude Code", command: "claude", installed: true },
    { id: "codex", name: "Codex", command: "codex", installed: false },
  ];
  it("reads installed, missing, or unknown before detection and for CLIs it does not list", () => {
    expect(chipState(null, "claude")).toBe("unknown");
    expect(chipState(detected, "claude")).toBe("installed");
    expect(chipState(detected, "codex")).toBe("missing");
    expect(chipState(detected, "shell")).toBe("unknown");
  });
});

it("launch button label", () => {
  expect(launchLabel(false, 1)).toBe("Launch console");
  expect(launchLabel(false, 4)).toBe("Launch 4 consoles");
  expect(launchLabel(true, 4)).toBe("Launching…");
});
