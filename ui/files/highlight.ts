// The one syntax highlighter of the interface (code viewers and Markdown
// code blocks). highlight.js is heavy, so it is loaded on first use and
// shared by everyone who asks afterwards.

import type { HLJSApi } from "highlight.js";

export type { HLJSApi };

let loading: Promise<HLJSApi> | null = null;
let loaded: HLJSApi | null = null;

/** highlight.js with its common languages and Dockerfile registered, loaded once. */
export function loadHighlighter(): Promise<HLJSApi> {
  if (!loading) {
    loading = Promise.all([import("highlight.js/lib/common"), import("highlight.js/lib/languages/dockerfile")]).then(
      ([common, dockerfile]) => {
        const hljs = common.default;
        if (!hljs.getLanguage("dockerfile")) hljs.registerLanguage("dockerfile", dockerfile.default);
        loaded = hljs;
        return hljs;
      },
    );
    // A failed load (say, a chunk that could not be fetched) may be tried again.
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

/** The highlighter when it has already been loaded, else null. */
export function loadedHighlighter(): HLJSApi | null {
  return loaded;
}
