import { describe, expect, it } from "vitest";
import { cleanCommitMessage, commitNote, commitPrompt, displayRemote, isOpenableWebLink, relativeTime, remoteLink, statusCode } from "./pill";
import { diffLineClass, logLine, statusLetter } from "./status";

describe("remote link", () => {
  it.each([
    ["git@github.com:owner/repo.git", { slug: "owner/repo", web: "https://github.com/owner/repo" }],
    ["  https://github.com/owner/repo/  ", { slug: "owner/repo", web: "https://github.com/owner/repo" }],
    ["https://ada:s3cret@gitlab.example.com/group/sub/repo.git", { slug: "group/sub/repo", web: "https://gitlab.example.com/group/sub/repo" }],
    ["ssh://git@host.example:2222/owner/repo.git", { slug: "owner/repo", web: "https://host.example/owner/repo" }],
    ["host:owner/repo", { slug: "owner/repo", web: "https://host/owner/repo" }],
    ["/srv/git/repo.git", null],
    ["file:///srv/git/repo.git", null],
    ["../remote.git", null],
    ["", null],
    [null, null],
  ])("%j gives %j", (url, link) => {
    expect(remoteLink(url)).toEqual(link);
  });

  it.each([
    ["https://ada:s3cret@github.com/o/r.git", "https://github.com/o/r.git"],
    ["https://x-access-token@github.com/o/r.git", "https://github.com/o/r.git"],
    ["git@github.com:o/r.git", "github.com:o/r.git"],
    ["/srv/git/repo.git", "/srv/git/repo.git"],
  ])("the remote %s is shown as %s", (url, shown) => {
    expect(displayRemote(url)).toBe(shown);
  });

  it.each([
    ["https://github.com/o/r", true],
    ["http://localhost:3000/o/r", true],
    ["https://ada:pw@github.com/o/r", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["corvessa://localhost/index.html", false],
  ])("%s may be opened: %s", (link, ok) => {
    expect(isOpenableWebLink(link)).toBe(ok);
  });
});

describe("relative time of a commit", () => {
  const now = 1_700_000_000_000;
  it.each([
    [30, "just now"],
    [-5, "just now"],
    [59, "just now"],
    [90, "2m ago"],
    [90 * 60, "2h ago"],
    [23 * 3600, "23h ago"],
    [45 * 86400, "2mo ago"],
    [29 * 86400, "29d ago"],
    [400 * 86400, "1y ago"],
  ])("%i s ago reads %s", (seconds, text) => {
    expect(relativeTime(now - seconds * 1000, now)).toBe(text);
  });
});

describe("commit message", () => {
  it("asks with every path and at most 16,000 characters of the diff", () => {
    const paths = Array.from({ length: 300 }, (_, i) => `src/file${i}.ts`);
    const prompt = commitPrompt(paths, "d".repeat(20_000));
    expect(prompt.startsWith("Write a git commit message for the following changes.\nRules: imperative mood")).toBe(true);
    expect(prompt).toContain(`\n\nFiles:\n${paths.join("\n")}\n\nDiff:\n`);
    expect(prompt.endsWith(`Diff:\n${"d".repeat(16_000)}`)).toBe(true);
  });

  it.each([
    ['"Add the parser"', "Add the parser"],
    ["```\nFix the loop\n\n- keep order\n```", "Fix the loop\n\n- keep order"],
    ["Here it is:\n```text\n`Tidy`\n```\nthanks", "Tidy"],
    ["  '''Rename x'''  ", "Rename x"],
  ])("the answer %j becomes %j", (answer, message) => {
    expect(cleanCommitMessage(answer)).toBe(message);
  });

  it.each([
    [{ count: 1, pushed: true }, "Committed 1 file · pushed"],
    [{ count: 2, pushed: true }, "Committed 2 files · pushed"],
    [{ count: 1, pushed: false, pushError: "rejected" }, "Committed 1 files · push failed: rejected"],
  ])("the result %j reads %s", (r, text) => {
    expect(commitNote(r)).toBe(text);
  });

  it("reads each counted file's status code from the status", () => {
    const files = [
      { path: "a.ts", status: " M" },
      { path: "new.txt", status: "??" },
    ];
    expect(["a.ts", "sub/new.txt", "other.ts"].map((p) => statusCode(p, files))).toEqual(["M", "U", "M"]);
  });
});

describe("git card records", () => {
  it.each([
    [" M", "M", "modified"],
    ["M ", "M", "modified"],
    ["??", "U", "untracked"],
    ["UU", "U", "conflicted"],
    ["A ", "A", "added"],
    [" D", "D", "deleted"],
    ["R ", "R", "renamed"],
    ["T ", "T", "modified"],
    ["  ", "?", "modified"],
  ])("status %j shows %s as %s", (status, letter, cls) => {
    expect(statusLetter(status)).toEqual({ letter, cls });
  });

  it.each([
    ["+++ b/a.ts", "meta"],
    ["--- a/a.ts", "meta"],
    ["diff --git a/a b/a", "meta"],
    ["index 1..2", "meta"],
    ["@@ -1 +1 @@", "hunk"],
    ["+added", "added"],
    ["-gone", "deleted"],
    [" same", "plain"],
  ])("diff line %j is %s", (line, cls) => {
    expect(diffLineClass(line)).toBe(cls);
  });

  it.each([
    ["1a2b3c4d5e Fix it", { hash: "1a2b3c4d", rest: "Fix it" }],
    ["abc123 (HEAD -> main) Start", { hash: "abc123", rest: "(HEAD -> main) Start" }],
    ["abc12 too short", null],
    ["ABCDEF upper case", null],
  ])("log line %j", (line, entry) => {
    expect(logLine(line)).toEqual(entry);
  });
});
