// The page's entry is small and loads the interface only after the splash has been painted
// (app/boot.ts). So that the interface's scripts are not asked for only then, the page asks
// for them in its head as module preloads (fetched, not run). Its style sheets are asked for
// there too, as sheets for print: the engine holds the first paint while a style sheet for the
// screen is still loading, even a preloaded one, but not for a sheet of another medium. When
// the entry's loader asks for them with the interface, they are in already, wherever the
// window's thread (which answers the page's requests) happens to be busy by then.

import type { HtmlTagDescriptor, Plugin } from "vite";
import { firstScriptChunks, type ChunkInfo } from "./firstScript";

/**
 * The head links that ask for the first script's chunks ahead of its run (its entry excepted),
 * and for their style sheets without holding the first paint.
 */
export function preloadTags(bundle: Record<string, ChunkInfo>, base = "./"): HtmlTagDescriptor[] {
  const first = firstScriptChunks(bundle);
  const chunks = first.filter((f) => !bundle[f]?.isEntry).sort();
  const sheets = [...new Set(first.flatMap((f) => [...(bundle[f]?.viteMetadata?.importedCss ?? [])]))].sort();
  return [
    ...chunks.map((href) => ({ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: base + href }, injectTo: "head" as const })),
    ...sheets.map((href) => ({ tag: "link", attrs: { rel: "stylesheet", media: "print", href: base + href }, injectTo: "head" as const })),
  ];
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
