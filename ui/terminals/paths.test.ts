import { describe, expect, it } from "vitest";
import { claudeSessionFile, expandHome } from "./paths";

describe("home expansion", () => {
  it.each([
    ["~", "/home/ada"],
    ["  ~/work/app ", "/home/ada/work/app"],
    ["~\\work", "/home/ada/work"],
    ["~//abs", "/abs"],
    ["~ada/x", "~ada/x"],
    ["/srv/app", "/srv/app"],
    ["", ""],
  ])("%j becomes %j", (typed, path) => {
    expect(expandHome(typed, "/home/ada")).toBe(path);
  });
});

describe("Claude Code session file", () => {
  it("names the projects folder after the expanded working folder", () => {
    expect(claudeSessionFile("/home/ada", "~/work/my.app", "s-1")).toBe(
      "/home/ada/.claude/projects/-home-ada-work-my-app/s-1.jsonl",
    );
    expect(claudeSessionFile("/home/ada", "~", "s-1")).toBe("/home/ada/.claude/projects/-home-ada/s-1.jsonl");
    expect(claudeSessionFile("/home/ada", "/srv/app_2", "s")).toBe("/home/ada/.claude/projects/-srv-app-2/s.jsonl");
  });

  it("is unknown without a home folder or a folder", () => {
    expect(claudeSessionFile("", "/p", "s")).toBeUndefined();
    expect(claudeSessionFile("/home/ada", "  ", "s")).toBeUndefined();
  });
});
