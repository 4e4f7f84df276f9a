// Texts as the code viewers show them: the cut of long texts, whether a
// loaded text may be edited and saved, line endings, and highlighting.

import { escapeHtml, type HLJSApi } from "../highlight";
import { languageOf, skipsDetection, utf8Length } from "./language";

export const EXPLORER_CHAR_LIMIT = 800_000;
export const CARD_CHAR_LIMIT = 400_000;
/** What one read of the file command returns at most. */
export const READ_LIMIT_BYTES = 2_097_152;
export const HIGHLIGHT_CHAR_LIMIT = 300_000;
export const DETECT_CHAR_LIMIT = 60_000;
export const TRUNCATED_MARK = "\n… (truncated)";

export type LineEnding = "\n" | "\r\n";

/** A file as a viewer holds it. */
export interface LoadedText {
  /** The text exactly as read from disk (before any cut). */
  raw: string;
  /** What the viewer shows: line breaks as "\n", cut and marked when too long. */
  text: string;
  /** The line ending the file is written back with. */
  eol: LineEnding;
  /** Why the text may not be saved over the file, or null when it may. */
  readOnly: string | null;
}

/** "\r\n" when most line breaks of the text are CRLF, else "\n". */
export function lineEndingOf(text: string): LineEnding {
  let crlf = 0;
  let lf = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) {
    if (i > 0 && text.charCodeAt(i - 1) === 13) crlf += 1;
    else lf += 1;
  }
  return crlf > lf ? "\r\n" : "\n";
}

/** The text box works in "\n"; this is the content to write for the file's own ending. */
export function toDisk(text: string, eol: LineEnding): string {
  const plain = text.replace(/\r\n/g, "\n");
  return eol === "\r\n" ? plain.replace(/\n/g, "\r\n") : plain;
}

export const READ_ONLY_CUT = "Read-only: only the first 800,000 characters are shown.";
export const READ_ONLY_TOO_LARGE = "Read-only: the file is larger than 2 MB, so only its start was read.";
export const READ_ONLY_NOT_UTF8 = "Read-only: the file is not valid UTF-8 text.";
export const READ_ONLY_CHANGED = "Read-only: the file changed while it was read. Refresh to edit it.";

/**
 * Why a read text is not the whole file, or null when it is. `size` is the
 * file's size in bytes as the folder listing gives it (null when unknown).
 * Saving a text that is not the whole file would replace the file with it.
 */
export function readOnlyReason(raw: string, cut: boolean, size: number | null): string | null {
  if (cut) return READ_ONLY_CUT;
  const bytes = utf8Length(raw);
  if (size !== null ? size > READ_LIMIT_BYTES : bytes >= READ_LIMIT_BYTES - 3) return READ_ONLY_TOO_LARGE;
  // The read turns every byte sequence that is not UTF-8 into U+FFFD.
  if (raw.includes("\uFFFD")) return READ_ONLY_NOT_UTF8;
  if (size !== null && size !== bytes) return READ_ONLY_CHANGED;
  return null;
}

/** A text as read, prepared for a viewer that cuts at `limit` characters. */
export function loadedText(raw: string, size: number | null, limit: number): LoadedText {
  const eol = lineEndingOf(raw);
  const plain = raw.replace(/\r\n/g, "\n");
  const cut = raw.length > limit;
  const text = cut ? raw.slice(0, limit).replace(/\r\n/g, "\n") + TRUNCATED_MARK : plain;
  return { raw, text, eol, readOnly: readOnlyReason(raw, cut, size) };
}

/** Text made safe to put into markup, in element content and in attribute values of either quote. */
export function escapeMarkup(text: string): string {
  return escapeHtml(text).replace(/'/g, "&#39;");
}

/**
 * Markup of the text for the viewer: highlight.js output (which escapes the
 * text itself), or the escaped text where nothing is highlighted.
 */
export function highlightedHtml(hljs: HLJSApi | null, text: string, path: string): string {
  if (!hljs || text.length > HIGHLIGHT_CHAR_LIMIT) return escapeMarkup(text);
  try {
    const language = languageOf(path, (l) => hljs.getLanguage(l) !== undefined);
    if (language) return hljs.highlight(text, { language, ignoreIllegals: true }).value;
    if (text.length < DETECT_CHAR_LIMIT && !skipsDetection(path)) return hljs.highlightAuto(text).value;
  } catch {
    // Fall through to the plain text.
  }
  return escapeMarkup(text);
}
