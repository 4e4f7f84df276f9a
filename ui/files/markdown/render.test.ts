import { beforeAll, describe, expect, it } from "vitest";
import { loadHighlighter } from "../highlight";
import {
  countWords,
  escapeHtml,
  markdownFileLinks,
  readingMinutes,
  renderMarkdown,
  resolveRelativePath,
  wikiLinkTargets,
} from "./render";

beforeAll(async () => {
  await loadHighlighter();
});

// Parses the rendered HTML so that checks do not depend on attribute order.
function dom(html: string): HTMLElement {
  const el = document.createElement("div");
  el.innerHTML = html;
  return el;
}

describe("renderMarkdown", () => {
  it.each([
    ["alias", "See [[Roadmap|the plan]].", "Roadmap", "the plan"],
    ["heading part", "See [[Roadmap#Q3 goals]].", "Roadmap", "Roadmap"],
    ["heading and alias", "[[ Roadmap #Q3| later ]]", "Roadmap", "later"],
    ["trimmed target", "[[  Daily log  ]]", "Daily log", "Daily log"],
    ["escaped target", '[[a "b" <c>]]', 'a "b" <c>', 'a "b" <c>'],
  ])("wiki link with %s", (_name, md, target, shown) => {
    const a = dom(renderMarkdown(md)).querySelector("a.st-wikilink")!;
    expect(a.getAttribute("data-wiki")).toBe(target);
    expect(a.getAttribute("href")).toBe("#");
    expect(a.textContent).toBe(shown);
  });

  it("leaves wiki links literal when they are off", () => {
    const html = renderMarkdown("See [[Roadmap]].", false);
    expect(html).toContain("[[Roadmap]]");
    expect(html).not.toContain("st-wikilink");
    expect(renderMarkdown("See [[Roadmap]].", { wikiLinks: false })).toBe(html);
  });

  it.each([
    ["fenced shell sample", "```sh\nif [[ -f x ]]; then echo y; fi\n```", "[[ -f x ]]"],
    ["inline code", "Use `[[ -f x ]]` in bash.", "[[ -f x ]]"],
    ["indented code", "    [[Roadmap]]", "[[Roadmap]]"],
  ])("keeps brackets literal in a %s", (_name, md, literal) => {
    const el = dom(renderMarkdown(md));
    expect(el.querySelector("a")).toBeNull();
    expect(el.querySelector("code")!.textContent).toContain(literal);
  });

  it.each(["note", "tip", "important", "warning", "caution"])("alert of kind %s", (kind) => {
    const el = dom(renderMarkdown(`> [!${kind.toUpperCase()}]\n> Mind the gap.`));
    const box = el.querySelector(`div.st-alert.st-alert-${kind}`)!;
    expect(box).not.toBeNull();
    const title = kind[0]!.toUpperCase() + kind.slice(1);
    expect(box.querySelector(".st-alert-title")!.textContent).toMatch(new RegExp(`${title}$`));
    expect(box.querySelector(".st-alert-icon")).not.toBeNull();
    expect([...box.querySelectorAll("p")].map((p) => p.textContent)).toEqual(["Mind the gap."]);
  });

  it.each([
    ["lower-case marker", "> [!tip]\n> Short.", "tip", ["Short."]],
    ["marker alone in its paragraph", "> [!NOTE]\n>\n> Body.", "note", ["Body."]],
    ["marker and text on one line", "> [!WARNING] Hot.", "warning", ["Hot."]],
  ])("alert with %s", (_name, md, kind, paragraphs) => {
    const box = dom(renderMarkdown(md)).querySelector(`.st-alert-${kind}`)!;
    expect([...box.querySelectorAll("p")].map((p) => p.textContent)).toEqual(paragraphs);
  });

  it.each([
    ["another word", "> [!DANGER]\n> Run."],
    ["plain quote", "> Just a quote."],
  ])("a quote with %s stays a block quote", (_name, md) => {
    const el = dom(renderMarkdown(md));
    expect(el.querySelector("blockquote")).not.toBeNull();
    expect(el.querySelector(".st-alert")).toBeNull();
  });

  it.each([
    ["registered alias in upper case", "```TS\nconst a: number = 1;\n```", "hljs language-ts", true],
    ["unknown language and a second word", "```nosuchlang extra\n<b>x</b>\n```", "hljs language-nosuchlang", false],
    ["no language", "```\nplain\n```", "hljs", false],
  ])("code block with %s", (_name, md, cls, coloured) => {
    const code = dom(renderMarkdown(md)).querySelector("pre > code")!;
    expect(code.getAttribute("class")).toBe(cls);
    expect(code.querySelector("span[class^=hljs-]") !== null).toBe(coloured);
    if (md.includes("<b>")) expect(code.textContent).toBe("<b>x</b>");
  });

  it.each([
    ["script element", "<script>window.x=1</script>hi", "script"],
    ["frame", '<iframe src="https://example.invalid"></iframe>', "iframe"],
    ["error handler", '<img src="a.png" onerror="alert(1)">', "[onerror]"],
    ["javascript: link", "[click](javascript:alert(1))", "a[href]"],
    ["javascript: in HTML", '<a href="javascript:alert(1)">x</a>', "a[href]"],
    ["style element", "<style>body{display:none}</style>", "style"],
    ["style that loads", '<span style="background:url(https://example.invalid/t.png)">x</span>', "[style]"],
    ["form and its controls", '<form action="/x"><input name="q"><button>go</button><textarea></textarea></form>', "form,input,button,textarea"],
    ["an enabled checkbox", '<input type="checkbox">', "input"],
    ["svg with script", '<svg><script>alert(1)</script></svg>', "script,svg"],
  ])("removes a %s", (_name, md, selector) => {
    expect(dom(renderMarkdown(md)).querySelector(selector)).toBeNull();
  });

  it("keeps what pages need: inline HTML, classes, data-wiki, list start, page breaks, plain styles, images", () => {
    const el = dom(
      renderMarkdown(
        '<kbd class="k">Ctrl</kbd> <span style="color:red">red</span>\n\n5. five\n6. six\n\n<div class="st-pagebreak"></div>\n\n![pic](a.png)',
      ),
    );
    expect(el.querySelector("kbd.k")).not.toBeNull();
    expect(el.querySelector("span")!.getAttribute("style")).toBe("color:red");
    expect(el.querySelector("ol")!.getAttribute("start")).toBe("5");
    expect(el.querySelector("div.st-pagebreak")).not.toBeNull();
    expect(el.querySelector("img")!.getAttribute("src")).toBe("a.png");
  });

  it("keeps task-list checkboxes, disabled", () => {
    const boxes = [...dom(renderMarkdown("- [x] done\n- [ ] open")).querySelectorAll("input")];
    expect(boxes.map((b) => [b.type, b.disabled, b.checked])).toEqual([
      ["checkbox", true, true],
      ["checkbox", true, false],
    ]);
  });

  it("renders the empty text as the empty string and keeps soft breaks", () => {
    expect(renderMarkdown("")).toBe("");
    expect(renderMarkdown("a\nb")).toBe("<p>a\nb</p>\n");
  });
});

it("escapeHtml escapes the four characters and leaves single quotes", () => {
  expect(escapeHtml(`<a href="x">&'</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;");
});

it.each([
  ["several, trimmed, duplicates kept", "[[ A ]] and [[B|b]] and [[A#h]]", ["A", "B", "A"]],
  ["none", "no links here", []],
  ["not inside code", "`[[x]]`\n\n```\n[[y]]\n```\n[[z]]", ["z"]],
])("wikiLinkTargets: %s", (_name, text, want) => {
  expect(wikiLinkTargets(text)).toEqual(want);
});

it.each([
  ["escaped blank, fragment and title", '[n](my%20note.md#part "Title")', ["my note.md"]],
  ["angle brackets and upper-case extension", "[n](<sub/Plan.MARKDOWN>)", ["sub/Plan.MARKDOWN"]],
  ["image link", "![i](pics/a.md)", ["pics/a.md"]],
  ["behind a scheme", "[w](https://example.com/a.md) [f](file:///a.md)", []],
  ["not Markdown", "[x](a.txt) [y](a.mdx)", []],
  ["undecodable kept as written", "[b](bad%E0%A4%A.md)", ["bad%E0%A4%A.md"]],
  ["reserved escape kept", "[q](a%2Fb.md)", ["a%2Fb.md"]],
  ["several in order", "[1](one.md) text [2](../two.md)", ["one.md", "../two.md"]],
])("markdownFileLinks: %s", (_name, text, want) => {
  expect(markdownFileLinks(text)).toEqual(want);
});

it.each([
  ["/v/a/b", "../../c/d.md", "/v/c/d.md"],
  ["/v/a/", "./x.md", "/v/a/x.md"],
  ["/v/a", "/abs/x.md", "/abs/x.md"],
  ["/v", "a//b/./c.md", "/v/a/b/c.md"],
  ["/v", "../../..", "/"],
  ["rel/dir", "x.md", "rel/dir/x.md"],
])("resolveRelativePath(%s, %s) = %s", (folder, target, want) => {
  expect(resolveRelativePath(folder, target)).toBe(want);
});

it.each([
  ["", 0, 1],
  ["# Title\n\nIt's a *well-known* state-of-the-art idea", 10, 1],
  ["Words `code` ```\nnot counted here\n``` end <b>bold</b>", 4, 1],
  ["naïve café — 12 items", 4, 1],
  [Array(329).fill("w").join(" "), 329, 1],
  [Array(330).fill("w").join(" "), 330, 2],
])("countWords and readingMinutes of %j", (text, words, minutes) => {
  expect(countWords(text)).toBe(words);
  expect(readingMinutes(countWords(text))).toBe(minutes);
});
