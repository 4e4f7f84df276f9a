// The page's entry is small and loads the interface only after the splash has been painted
// (app/boot.ts). So that the interface's scripts are not asked for only then, the page asks
// for them in its head as module preloads (fetched, not run). No style sheet is asked for
// there: the engine holds the first paint while a style sheet is still loading, even a
// preloaded one; the interface's style sheets come inside its script (build/firstStyles.ts).

import type { HtmlTagDescriptor, Plugin } from "vite";
import { firstScriptChunks, type ChunkInfo } from "./firstScript";

/** The head links that ask for the first script's chunks ahead of its run (its entry excepted). */
export function preloadTags(bundle: Record<string, ChunkInfo>, base = "./"): HtmlTagDescriptor[] {
  const chunks = firstScriptChunks(bundle).filter((f) => !bundle[f]?.isEntry).sort();
  return chunks.map((href) => ({ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: base + href }, injectTo: "head" as const }));
}

export function preloadFirstScript(): Plugin {
  return {
    name: "corvessa-preload-first-script",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        return ctx.bundle ? preloadTags(ctx.bundle as unknown as Record<string, ChunkInfo>) : [];
      },
    },
  };
}
