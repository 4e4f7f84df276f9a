// The interface's one syntax highlighter: highlight.js with its common set of
// languages, loaded on first use so that it stays out of the first script.
// Every view that colours code (Markdown code blocks, the Markdown source view,
// the code explorer) goes through this module.

import type { HLJSApi } from "highlight.js";

export type { HLJSApi };

let loaded: HLJSApi | null = null;
let loading: Promise<HLJSApi> | null = null;
const waiting = new Set<() => void>();

/** Loads the highlighter once; every caller gets the same instance. */
export function loadHighlighter(): Promise<HLJSApi> {
  if (loaded) return Promise.resolve(loaded);
  if (!loading) {
    loading = import("highlight.js/lib/common").then(
      (mod) => {
        loaded = mod.default;
        for (const fn of [...waiting]) fn();
        waiting.clear();
        return loaded;
      },
      (err: unknown) => {
        // A failed load may be retried by the next caller.
        loading = null;
        throw err;
      },
    );
  }
  return loading;
}

/** The highlighter when it has been loaded, else null (no load is started). */
export function loadedHighlighter(): HLJSApi | null {
  return loaded;
}

/** Calls `fn` once the highlighter has loaded (at once when it already has). Answers an unsubscribe. */
export function whenHighlighterLoaded(fn: () => void): () => void {
  if (loaded) {
    fn();
    return () => {};
  }
  waiting.add(fn);
  void loadHighlighter().catch(() => {});
  return () => waiting.delete(fn);
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

/**
 * HTML of `code` coloured as `language` with illegal sequences ignored; the
 * escaped text when the highlighter is not loaded yet, does not know the
 * language, or fails.
 */
export function highlightIfLoaded(code: string, language: string): string {
  const hljs = loaded;
  if (!hljs || !language || !hljs.getLanguage(language)) return escapeHtml(code);
  try {
    return hljs.highlight(code, { language, ignoreIllegals: true }).value;
  } catch {
    return escapeHtml(code);
  }
}

const EXTENSION_LANGUAGES: Readonly<Record<string, string>> = {
  js: "javascript", mjs: "javascript", cjs: "javascript", jsx: "javascript",
  ts: "typescript", mts: "typescript", cts: "typescript", tsx: "typescript",
  py: "python", rb: "ruby", rs: "rust", go: "go", java: "java", kt: "kotlin", kts: "kotlin",
  c: "c", h: "c", cc: "cpp", cpp: "cpp", cxx: "cpp", hpp: "cpp", hh: "cpp", cs: "csharp",
  m: "objectivec", mm: "objectivec", swift: "swift", php: "php", pl: "perl", pm: "perl", lua: "lua", r: "r",
  sh: "bash", bash: "bash", zsh: "bash", css: "css", scss: "scss", less: "less",
  html: "xml", htm: "xml", xml: "xml", svg: "xml", vue: "xml",
  json: "json", yml: "yaml", yaml: "yaml", toml: "ini", ini: "ini", cfg: "ini",
  md: "markdown", markdown: "markdown", sql: "sql", graphql: "graphql", gql: "graphql",
  diff: "diff", patch: "diff", vb: "vbnet", wat: "wasm", txt: "plaintext",
};

const NAME_LANGUAGES: Readonly<Record<string, string>> = {
  makefile: "makefile", gnumakefile: "makefile", dockerfile: "bash", gemfile: "ruby", rakefile: "ruby",
  "cmakelists.txt": "plaintext",
};

/** The highlighter language for a file name, or null when none fits. */
export function languageForFile(name: string): string | null {
  const base = (name.split(/[/\\]/).pop() ?? "").toLowerCase();
  const byName = NAME_LANGUAGES[base];
  if (byName) return byName;
  const dot = base.lastIndexOf(".");
  if (dot <= 0 && !base.startsWith(".")) return null;
  return EXTENSION_LANGUAGES[base.slice(dot + 1)] ?? null;
}
