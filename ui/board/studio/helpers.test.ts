import { describe, expect, it } from "vitest";
import { baseName, extractFencedBlock, fileSlug, formatCount, friendlyError, joinPath, relativePath } from "./helpers";

describe("studio helpers", () => {
  it.each([
    [999, "999"],
    [1500, "1.5k"],
    [2_000_000, "2M"],
    [999_950, "1000k"],
    [3_200_000_000, "3.2B"],
    [Infinity, "0"],
    [NaN, "0"],
  ])("formatCount(%d) = %s", (n, text) => {
    expect(formatCount(n)).toBe(text);
  });

  it.each([
    ["a".repeat(60), "a".repeat(48)],
    ["?!…", "untitled"],
    ["Crème Brûlée: v2", "creme-brulee-v2"],
  ])("fileSlug(%j) = %j", (text, slug) => {
    expect(fileSlug(text)).toBe(slug);
  });

  it("joins and relates paths", () => {
    expect(joinPath("/a/b/", "/c.md")).toBe("/a/b/c.md");
    expect(relativePath("/a/b", "/a/b")).toBe("/a/b");
    expect(relativePath("/a/bc/d", "/a/b")).toBe("/a/bc/d");
    expect(relativePath("/a/b/c/d.ts", "/a/b/")).toBe("c/d.ts");
    expect(baseName("C:\\x\\y.txt")).toBe("y.txt");
    expect(baseName("/a/b/")).toBe("b");
  });

  it("turns a missing Groq key into the settings hint", () => {
    expect(friendlyError("llm failed: GROQ_KEY_MISSING")).toBe("Add your Groq API key in Settings");
    expect(friendlyError(new Error("boom"))).toBe("boom");
    expect(friendlyError({ code: 1 })).toBe("[object Object]");
  });

  it.each([
    ["no fence here ", undefined, "no fence here"],
    ["x\n```js\nlet a\n```\n```mermaid\ngraph TD\n```", "mermaid", "graph TD"],
    ["```\nfirst\n```\n```\nsecond\n```", "mermaid", "first"],
    ["``` Mermaid\nA-->B\n```", "mermaid", "A-->B"],
  ])("extractFencedBlock(%j, %s)", (text, lang, body) => {
    expect(extractFencedBlock(text, lang)).toBe(body);
  });
});
