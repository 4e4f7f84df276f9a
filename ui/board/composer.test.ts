import { describe, expect, it } from "vitest";
import {
  availableClis,
  chooseRole,
  cliShortName,
  cycleSlot,
  defaultSlotCli,
  keepSlotsValid,
  resizeSlots,
  slotSummary,
  specFrom,
  teamColors,
  type ComposerForm,
} from "./composer";
import { teamRoles } from "./names";

const role = (id: string) => teamRoles.find((r) => r.id === id)!;
const form = (extra: Partial<ComposerForm> = {}): ComposerForm => ({
  name: "",
  color: teamColors[0]!,
  role: null,
  rolePrompt: "",
  slots: ["claude", "claude", "claude", "claude"],
  worktree: false,
  ...extra,
});

describe("available CLIs", () => {
  it.each([
    ["nothing detected yet", null, 13],
    ["detection failed (empty list)", [], 13],
    ["nothing installed", [{ id: "claude", name: "claude", command: "claude", installed: false }], 13],
  ])("%s offers every catalogue CLI with the shell last", (_label, detected, count) => {
    const list = availableClis(detected);
    expect(list).toHaveLength(count);
    expect(list[0]).toBe("claude");
    expect(list.at(-1)).toBe("shell");
  });

  it("offers the installed ones in catalogue order, plus the shell", () => {
    const detected = [
      { id: "gemini", name: "", command: "gemini", installed: true },
      { id: "claude", name: "", command: "claude", installed: false },
      { id: "codex", name: "", command: "codex", installed: true },
    ];
    const available = availableClis(detected);
    expect(available).toEqual(["codex", "gemini", "shell"]);
    expect(defaultSlotCli("claude", available)).toBe("codex");
    expect(defaultSlotCli("gemini", available)).toBe("gemini");
    expect(keepSlotsValid(["claude", "gemini", "aider"], available, "codex")).toEqual(["codex", "gemini", "codex"]);
  });
});

describe("slots", () => {
  it("count stays within 1..12 and grows with copies of the last slot", () => {
    expect(resizeSlots(["claude", "codex", "claude", "gemini"], 6, "claude")).toEqual([
      "claude", "codex", "claude", "gemini", "gemini", "gemini",
    ]);
    expect(resizeSlots(["claude", "codex"], 0, "claude")).toEqual(["claude"]);
    expect(resizeSlots(["claude"], 99, "claude")).toHaveLength(12);
    expect(resizeSlots([], 4, "amp")).toEqual(["amp", "amp", "amp", "amp"]);
  });

  it("cycling wraps both ways", () => {
    const available = ["claude", "codex", "shell"];
    expect(cycleSlot(["shell", "claude"], 0, 1, available)).toEqual(["claude", "claude"]);
    expect(cycleSlot(["shell", "claude"], 1, -1, available)).toEqual(["shell", "shell"]);
  });

  it.each([
    [["claude", "claude", "claude", "claude"], "4 Claude"],
    [["claude", "codex", "claude"], "2 Claude + 1 Codex"],
    [["gemini", "shell"], "1 Gemini + 1 Shell"],
  ])("summary of %j reads %s", (slots, text) => {
    expect(slotSummary(slots)).toBe(text);
  });

  it("short names drop a trailing Code or CLI", () => {
    expect(["claude", "gemini", "cursor", "qwen", "nope"].map(cliShortName)).toEqual(["Claude", "Gemini", "Cursor", "Qwen", "nope"]);
  });
});

describe("roles and the TeamSpec handed over", () => {
  it("choosing a role fills name, colour and prompt; typing afterwards keeps colour and prompt", () => {
    const chosen = chooseRole(form(), role("reviewers"));
    expect(chosen).toMatchObject({ name: "REVIEWERS", color: "#a855f7", rolePrompt: role("reviewers").rolePrompt });
    const typed = { ...chosen, name: "qa".toUpperCase() };
    expect(specFrom(typed)).toMatchObject({ name: "QA", role: "Code review", color: "#a855f7", rolePrompt: role("reviewers").rolePrompt });
  });

  it("choosing the chosen role again only clears the choice", () => {
    const chosen = chooseRole(form(), role("backend"));
    const cleared = chooseRole({ ...chosen, name: "API" }, role("backend"));
    expect(cleared).toMatchObject({ role: null, name: "API", color: "#22c55e" });
  });

  it.each([
    ["empty name, no role", form(), "TEAM"],
    ["empty name, backend chosen", form({ role: role("backend") }), "BACKEND"],
    ["typed name", form({ name: "  OPS " }), "OPS"],
  ])("%s hands the name %s", (_label, f, name) => {
    expect(specFrom(f).name).toBe(name);
  });

  it("the general role gives no role prompt", () => {
    expect(chooseRole(form(), role("general")).rolePrompt).toBe("");
  });
});
