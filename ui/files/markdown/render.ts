// Markdown to HTML for every place that shows Markdown as a page: GFM through
// marked, plus wiki links, alert blocks and highlighted code, sanitised at the
// end. Synchronous and stateless; code blocks are coloured once the shared
// highlighter has loaded (see ../highlight), plain escaped text before that.

import { Marked, type MarkedExtension, type Tokens } from "marked";
import { escapeHtml, highlightIfLoaded, loadedHighlighter } from "../highlight";
import { sanitizeHtml } from "./sanitize";
// The pages' styles come with the renderer, so that they load with the first view that draws
// Markdown (a card, a studio, an export) instead of with the interface's first script.
import "./markdown.css";

export { escapeHtml };

export type AlertKind = "note" | "tip" | "important" | "warning" | "caution";

export const ALERT_ICONS: Readonly<Record<AlertKind, string>> = {
  note: "ℹ",
  tip: "✦",
  important: "❖",
  warning: "⚠",
  caution: "⛔",
};

export interface RenderOptions {
  /** Turn [[target|alias]] into note links (default true). */
  wikiLinks?: boolean;
}

// [[target#heading|alias]]: the target, an optional heading part (dropped), an optional alias.
const WIKI_SOURCE = String.raw`\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|([^\]]+))?\]\]`;
const WIKI_AT_START = new RegExp(`^${WIKI_SOURCE}`);

interface WikiToken extends Tokens.Generic {
  type: "wikilink";
  raw: string;
  target: string;
  alias: string;
}

// Set for the length of one synchronous parse.
let wikiLinksOn = true;

const ALERT_START = /^\s*<p>\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\][ \t]*(?:<br\s*\/?>)?\n?/i;
const EMPTY_PARAGRAPH = /^<p>\s*<\/p>\n?/;

const extension: MarkedExtension = {
  gfm: true,
  breaks: false,
  extensions: [
    {
      // A tokenizer of the inline level never sees code spans or code blocks,
      // so a [[ -f x ]] shell test in a code sample stays literal.
      name: "wikilink",
      level: "inline",
      start(src: string) {
        if (!wikiLinksOn) return undefined;
        const at = src.indexOf("[[");
        return at < 0 ? undefined : at;
      },
      tokenizer(src: string): WikiToken | undefined {
        if (!wikiLinksOn) return undefined;
        const m = WIKI_AT_START.exec(src);
        if (!m) return undefined;
        return { type: "wikilink", raw: m[0], target: m[1]!.trim(), alias: (m[2] ?? "").trim() };
      },
      renderer(token) {
        const t = token as WikiToken;
        return `<a class="st-wikilink" href="#" data-wiki="${escapeHtml(t.target)}">${escapeHtml(t.alias || t.target)}</a>`;
      },
    },
  ],
  renderer: {
    blockquote({ tokens }: Tokens.Blockquote) {
      const inner = this.parser.parse(tokens);
      const m = ALERT_START.exec(inner);
      if (!m) return `<blockquote>\n${inner}</blockquote>\n`;
      const kind = m[1]!.toLowerCase() as AlertKind;
      const title = kind.charAt(0).toUpperCase() + kind.slice(1);
      const body = `<p>${inner.slice(m[0].length)}`.replace(EMPTY_PARAGRAPH, "");
      return (
        `<div class="st-alert st-alert-${kind}"><div class="st-alert-title">` +
        `<span class="st-alert-icon">${ALERT_ICONS[kind]}</span>${title}</div>\n${body}</div>\n`
      );
    },
    code({ text, lang }: Tokens.Code) {
      const language = (lang ?? "").trim().split(/\s+/)[0]!.toLowerCase();
      const body = highlightIfLoaded(text, language);
      const cls = language ? `hljs language-${escapeHtml(language)}` : "hljs";
      return `<pre><code class="${cls}">${body}</code></pre>\n`;
    },
  },
};

const marked = new Marked(extension);

/** Sanitised HTML of a Markdown text. */
export function renderMarkdown(text: string, opts: RenderOptions | boolean = {}): string {
  if (!text) return "";
  const wiki = typeof opts === "boolean" ? opts : opts.wikiLinks !== false;
  wikiLinksOn = wiki;
  try {
    return sanitizeHtml(marked.parse(text, { async: false }));
  } finally {
    wikiLinksOn = true;
  }
}

/** True once code blocks can be coloured; callers re-render when it turns true. */
export function codeHighlightReady(): boolean {
  return loadedHighlighter() !== null;
}

/** The target of every wiki link outside code, trimmed, in order, duplicates kept. */
export function wikiLinkTargets(text: string): string[] {
  if (!text.includes("[[")) return [];
  const out: string[] = [];
  wikiLinksOn = true;
  const tokens = marked.lexer(text);
  marked.walkTokens(tokens, (t) => {
    if (t.type === "wikilink") out.push((t as WikiToken).target);
  });
  return out;
}

const MD_LINK =
  /!?\[[^\]]*\]\(\s*<?([^)\s>]+\.(?:md|markdown))(?:#[^)\s>]*)?>?(?:\s+"[^"]*")?\s*\)/gi;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

function safeDecodeUri(text: string): string {
  try {
    return decodeURI(text);
  } catch {
    return text;
  }
}

/** Destinations of the inline links to Markdown files (not behind a URL scheme), decoded. */
export function markdownFileLinks(text: string): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(MD_LINK)) {
    const dest = m[1]!;
    if (HAS_SCHEME.test(dest)) continue;
    out.push(safeDecodeUri(dest));
  }
  return out;
}

/** An absolute path for `target` written relative to `folder`. */
export function resolveRelativePath(folder: string, target: string): string {
  if (target.startsWith("/")) return target;
  const parts = folder.replace(/\/+$/, "").split("/");
  for (const seg of target.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") parts.pop();
    else parts.push(seg);
  }
  return parts.join("/") || "/";
}

/** Words of a Markdown text: code blocks, tags and markup characters are left out. */
export function countWords(text: string): number {
  const plain = text
    .replace(/```[\s\S]*?```/g, " ")
    .replace(/<[^>]+>/g, " ")
    .replace(/[#>*_`[\]()|-]/g, " ");
  return plain.match(/[\p{L}\p{N}][\p{L}\p{N}'\u2019]*/gu)?.length ?? 0;
}

/** Reading time in whole minutes, at least one. */
export function readingMinutes(words: number): number {
  return Math.max(1, Math.floor(words / 220 + 0.5));
}

/** "{words} words · ~{minutes} min". */
export function wordsLabel(words: number): string {
  return `${words} words · ~${readingMinutes(words)} min`;
}

/** A note's name: its base name without a final .md or .markdown. */
export function noteName(path: string): string {
  const base = path.split("/").filter(Boolean).pop() ?? path;
  return base.replace(/\.(md|markdown)$/i, "");
}
