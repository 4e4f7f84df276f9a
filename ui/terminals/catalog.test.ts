import { describe, expect, it } from "vitest";
import { CliCatalog, cliEntryOrDefault, consoleDisplayName, isSafeSessionId, resumeArgsFor } from "./catalog";

describe("agent catalogue", () => {
  it("offers the thirteen rows in order, shell last with its login flag", () => {
    expect(CliCatalog.map((e) => e.id)).toEqual([
      "claude", "codex", "gemini", "opencode", "aider", "amp", "goose", "cursor", "copilot", "qwen", "crush", "droid", "shell",
    ]);
    expect(cliEntryOrDefault("cursor").command).toBe("cursor-agent");
    expect(cliEntryOrDefault("shell")).toMatchObject({ command: "$SHELL", args: ["-l"] });
    expect(cliEntryOrDefault("nope").id).toBe("claude");
    expect(consoleDisplayName({ cliId: "nope", command: "/bin/tool" })).toBe("/bin/tool");
  });

  it("resumes only claude and codex, each with its own form", () => {
    expect(resumeArgsFor({ cliId: "claude", sessionId: "abc-123" })).toEqual(["--resume", "abc-123"]);
    expect(resumeArgsFor({ cliId: "codex", sessionId: "0199a1b2-77" })).toEqual(["resume", "0199a1b2-77"]);
    expect(resumeArgsFor({ cliId: "gemini", sessionId: "abc" })).toBeUndefined();
    expect(resumeArgsFor({ cliId: "claude" })).toBeUndefined();
  });

  it.each([
    ["3f2a9c1e-0b7d-4e58-9a61-2c4d8e7f1a90", true],
    ["session_1", true],
    ["_x", true],
    ["", false],
    ["-rf", false],
    ["--dangerously-skip-permissions", false],
    ["../../etc/passwd", false],
    ["a b", false],
    ["a/b", false],
    ["a;b", false],
    ["ünï", false],
  ])("session id %j is safe to pass on: %s", (id, safe) => {
    expect(isSafeSessionId(id)).toBe(safe);
    expect(resumeArgsFor({ cliId: "claude", sessionId: id }) !== undefined).toBe(safe);
  });
});
