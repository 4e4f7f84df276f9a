// The page's entry is small and loads the interface only after the splash has been painted
// (app/boot.ts). So that the interface's files are not asked for only then, the page asks for
// them in its head: its style sheet as a preload (never render-blocking, as a style sheet
// link in the head would be) and its scripts as module preloads (fetched, not run).

import type { HtmlTagDescriptor, Plugin } from "vite";
import { firstScriptChunks, type ChunkInfo } from "./firstScript";

interface BundleItem extends ChunkInfo {
  viteMetadata?: { importedCss?: Set<string> };
}

/** The head links that ask for the first script's files ahead of its run (its entry excepted). */
export function preloadTags(bundle: Record<string, BundleItem>, base = "./"): HtmlTagDescriptor[] {
  const chunks = firstScriptChunks(bundle).filter((f) => !bundle[f]?.isEntry).sort();
  const css = [...new Set(chunks.flatMap((f) => [...(bundle[f]?.viteMetadata?.importedCss ?? [])]))].sort();
  return [
    // The style sheet first: it is what the page needs first once the interface runs.
    ...css.map((href) => ({ tag: "link", attrs: { rel: "preload", as: "style", crossorigin: true, href: base + href }, injectTo: "head" as const })),
    ...chunks.map((href) => ({ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: base + href }, injectTo: "head" as const })),
  ];
}

export function preloadFirstScript(): Plugin {
  return {
    name: "corvessa-preload-first-script",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        return ctx.bundle ? preloadTags(ctx.bundle as unknown as Record<string, BundleItem>) : [];
      },
    },
  };
}
