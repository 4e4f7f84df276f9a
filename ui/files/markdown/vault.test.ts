import { expect, it } from "vitest";
import { breadcrumbs, buildVaultTree, filterNotes, foldersOnTheWay, linkAction, resolveWikiTarget } from "./vault";

const files = ["/v/Alpha.md", "/v/sub/Beta.markdown", "/v/sub/deep/Gamma.md", "/v/other/Beta.md"];

it.each([
  ["name in another case", "alpha", "/v/Alpha.md"],
  ["name with .md", "Alpha.md", "/v/Alpha.md"],
  ["markdown extension", "beta", "/v/sub/Beta.markdown"],
  ["path below the vault, first match wins", "OTHER/beta", "/v/other/Beta.md"],
  ["nothing: a new note in the vault", "Ideas/New", "/v/Ideas/New.md"],
])("resolveWikiTarget: %s", (_name, target, want) => {
  expect(resolveWikiTarget(target, files, "/v", "/v/Alpha.md")).toBe(want);
});

it("resolveWikiTarget beside the current note without a vault", () => {
  expect(resolveWikiTarget("Next", [], "", "/notes/today.md")).toBe("/notes/Next.md");
});

it("builds the tree: folders first by name, files by base name, counts from below", () => {
  const tree = buildVaultTree("/v/", ["/v/b.md", "/v/sub/z.md", "/v/a.md", "/v/sub/deep/y.md", "/v/Asub/x.md"]);
  const shape = (t: ReturnType<typeof buildVaultTree>): unknown => ({
    [`${t.name} (${t.count})`]: [...t.dirs.map(shape), ...t.files],
  });
  expect(shape(tree)).toEqual({
    "v (5)": [{ "Asub (1)": ["/v/Asub/x.md"] }, { "sub (2)": [{ "deep (1)": ["/v/sub/deep/y.md"] }, "/v/sub/z.md"] }, "/v/a.md", "/v/b.md"],
  });
});

it("filters by the path below the vault, trimmed and in any case", () => {
  expect(filterNotes(files, "/v", "  SUB/ ")).toEqual(["/v/sub/Beta.markdown", "/v/sub/deep/Gamma.md"]);
  expect(filterNotes(files, "/v", "v/")).toEqual([]);
  expect(filterNotes(files, "/v", "")).toEqual(files);
});

it("opens the folders on the way to a note, and shows breadcrumbs", () => {
  expect(foldersOnTheWay("/v", "/v/sub/deep/Gamma.md")).toEqual(["/v", "/v/sub", "/v/sub/deep"]);
  expect(foldersOnTheWay("/v", "/elsewhere/x.md")).toEqual([]);
  expect(breadcrumbs("/v/sub/deep/Gamma.md", "/v")).toEqual(["v", "sub", "deep", "Gamma.md"]);
  expect(breadcrumbs("/home/ada/notes/x/y.md", undefined)).toEqual(["notes", "x", "y.md"]);
});

it.each([
  ['<a data-wiki="Plan" href="#">p</a>', { kind: "wiki", target: "Plan" }],
  ['<a href="https://example.com/x">w</a>', { kind: "web", url: "https://example.com/x" }],
  ['<a href="HTTP://example.com">w</a>', { kind: "web", url: "HTTP://example.com" }],
  ['<a href="../my%20note.md#part">f</a>', { kind: "file", path: "/v/my note.md" }],
  ['<a href="file:///etc/x.md">f</a>', { kind: "none" }],
  ['<a href="mailto:a@b.c">m</a>', { kind: "none" }],
  ['<a href="#top">t</a>', { kind: "none" }],
])("linkAction %s", (html, want) => {
  const el = document.createElement("div");
  el.innerHTML = html;
  expect(linkAction(el.firstElementChild!, "/v/sub")).toEqual(want);
});
