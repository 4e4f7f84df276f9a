// Paths and the "x-path" header that carries them, shared with the native
// decoder's test through the JSON file beside this one.
import cases from "./x-path-cases.json";

export interface XPathCase {
  path: string;
  header: string;
}

export const X_PATH_CASES: readonly XPathCase[] = cases;
