import { describe, expect, it } from "vitest";
import { loadHighlighter } from "../highlight";
import {
  EXPLORER_CHAR_LIMIT,
  escapeMarkup,
  highlightedHtml,
  loadedText,
  READ_ONLY_CHANGED,
  READ_ONLY_CUT,
  READ_ONLY_NOT_UTF8,
  READ_ONLY_TOO_LARGE,
  toDisk,
} from "./codeText";
import { extensionOf, languageBadge, languageOf, sizeText } from "./language";

describe("language map and badges", () => {
  it.each([
    ["src/app.tsx", "tsx", "typescript", "TSX"],
    ["/p/Makefile", "makefile", "makefile", "MAKE"],
    ["/p/Dockerfile", "dockerfile", "dockerfile", "DOCKER"],
    ["lib.rs", "rs", "rust", "RS"],
    ["conf.toml", "toml", "ini", "TOML"],
    ["page.vue", "vue", "xml", "VUE"],
    ["notes.markdown", "markdown", null, "MARKDO"],
    ["README", "", null, "TXT"],
    ["run.log", "log", null, "LOG"],
  ])("%s: extension %j, language %j, badge %j", (path, ext, language, badge) => {
    expect(extensionOf(path)).toBe(ext);
    expect(languageOf(path, () => true)).toBe(language);
    expect(languageBadge(path)).toBe(badge);
  });

  it("uses a mapped language only when the highlighter knows it", () => {
    expect(languageOf("a.kt", (l) => l !== "kotlin")).toBeNull();
  });

  it.each([
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
  ])("size %i reads %s", (n, text) => {
    expect(sizeText(n)).toBe(text);
  });
});

describe("highlighting", async () => {
  const hljs = await loadHighlighter();

  it("highlights a Makefile as makefile and a Dockerfile as dockerfile", () => {
    expect(highlightedHtml(hljs, "all:\n\tcc -o app main.c\n", "/p/Makefile")).toContain('class="hljs-');
    expect(highlightedHtml(hljs, "FROM debian\nRUN ls\n", "/p/Dockerfile")).toContain('<span class="hljs-keyword">FROM</span>');
  });

  it("does not guess the language of a .log file, but does of an unknown extension", () => {
    const text = "function f() { return 1; }\n".repeat(370); // about 10,000 characters
    expect(highlightedHtml(hljs, text, "/p/run.log")).not.toContain("<span");
    expect(highlightedHtml(hljs, text, "/p/run.LOG")).not.toContain("<span");
    expect(highlightedHtml(hljs, text.slice(0, 270), "/p/run.unknown")).toContain("<span");
  }, 20_000);

  it("does not highlight 350,000 characters of TypeScript at all", () => {
    const text = "const a = 1;\n".repeat(27_000);
    expect(text.length).toBeGreaterThan(300_000);
    const html = highlightedHtml(hljs, text, "/p/big.ts");
    expect(html).not.toContain("<span");
    expect(html.length).toBe(text.length);
  });

  it("escapes the plain fallback so that no text can leave the markup", () => {
    const evil = `</code><img src=x onerror="alert(1)">'&`.repeat(10_000);
    const html = highlightedHtml(hljs, evil, "/p/big.txt");
    expect(html).not.toMatch(/[<>"']/);
    const div = document.createElement("div");
    div.innerHTML = `<span title="${escapeMarkup(`" onmouseover="x`)}">${html}</span>`;
    expect(div.querySelectorAll("img").length).toBe(0);
    expect(div.firstElementChild!.getAttributeNames()).toEqual(["title"]);
    expect(div.textContent).toBe(evil);
  });
});

describe("whether a loaded text may be saved over its file", () => {
  const mb3 = 3 * 1024 * 1024;
  it.each([
    ["a small whole file", "hello\n", 6, null],
    ["900,000 characters, cut for the view", "x".repeat(900_000), 900_000, READ_ONLY_CUT],
    ["a file of 3 MB whose read stopped at 2,097,152 bytes", "y".repeat(2_097_152).slice(0, 700_000), mb3, READ_ONLY_TOO_LARGE],
    ["a text as long as the read limit when the size is unknown", "€".repeat(699_050), null, READ_ONLY_TOO_LARGE],
    ["bytes that were not UTF-8", "ab\uFFFDcd", 5, READ_ONLY_NOT_UTF8],
    ["a replacement character and no listing", "\uFFFD", null, READ_ONLY_NOT_UTF8],
    ["a size that differs from the text read", "abc", 4, READ_ONLY_CHANGED],
    ["multi-byte text whose bytes match the size", "é€", 5, null],
  ])("%s", (_what, raw, size, reason) => {
    expect(loadedText(raw, size, EXPLORER_CHAR_LIMIT).readOnly).toBe(reason);
  });

  it("shows a cut text with its mark", () => {
    const t = loadedText("z".repeat(900_000), 900_000, EXPLORER_CHAR_LIMIT).text;
    expect(t.length).toBe(800_000 + "\n… (truncated)".length);
    expect(t.endsWith("\n… (truncated)")).toBe(true);
  });
});

describe("line endings", () => {
  it("a CRLF file is shown with plain line breaks and written back with CRLF", () => {
    const loaded = loadedText("one\r\ntwo\r\n", 10, EXPLORER_CHAR_LIMIT);
    expect(loaded.text).toBe("one\ntwo\n");
    expect(loaded.eol).toBe("\r\n");
    expect(toDisk(`${loaded.text}three\n`, loaded.eol)).toBe("one\r\ntwo\r\nthree\r\n");
  });

  it.each([
    ["a\nb\n", "\n"],
    ["a\r\nb\r\nc\n", "\r\n"],
    ["a\r\nb\nc\n", "\n"],
    ["no break", "\n"],
  ])("%j is written with %j", (raw, eol) => {
    expect(loadedText(raw, null, EXPLORER_CHAR_LIMIT).eol).toBe(eol);
  });
});
