// Loop output patterns, compiled with RE2 so that no pattern can take the page's time
// (matching runs in linear time). Loaded on first use: the engine asks for it when a
// console's output first meets an output loop, the loop editor with its panel.

import { RE2JS } from "re2js";

export type LoopPattern = RE2JS;

/** The pattern compiled as the engine matches it (case-insensitive, multi-line), or its compile error. */
export function compileLoopPattern(pattern: string, flags = RE2JS.CASE_INSENSITIVE | RE2JS.MULTILINE): RE2JS | Error {
  try {
    return RE2JS.compile(pattern, flags);
  } catch (err) {
    return err instanceof Error ? err : new Error(String(err));
  }
}
