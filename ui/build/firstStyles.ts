// The interface's own style sheets travel inside its first script: the script puts them into
// the page as it starts to run. Were they a file, the entry's loader would ask for it once the
// splash is painted and hold the interface until it came, a round trip through the native
// side's main loop, which is at its busiest then; the script itself is already fetched (a
// module preload in the page's head). Style sheets of chunks loaded later stay files.

import path from "node:path";
import type { Plugin } from "vite";
import { firstScriptChunks, type ChunkInfo } from "./firstScript";

/** `css`, written for a file at `cssFile`, with its relative urls made relative to the page (at the root). */
export function rebaseUrls(css: string, cssFile: string): string {
  const dir = path.posix.dirname(cssFile);
  return css.replace(/url\(\s*(["']?)([^"')]+)\1\s*\)/g, (whole, quote: string, url: string) => {
    if (/^([a-z][a-z0-9+.-]*:|\/|#)/i.test(url)) return whole;
    return `url(${quote}./${path.posix.join(dir, url)}${quote})`;
  });
}

/** `text` as a JavaScript string literal in ASCII alone (see build/firstScript.ts). */
export function asciiLiteral(text: string): string {
  return JSON.stringify(text).replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

/** The statement that adds the style sheet `css` to the page's head. */
export function styleInjector(css: string): string {
  return `(()=>{const s=document.createElement("style");s.dataset.corvessa="interface";s.textContent=${asciiLiteral(css)};document.head.appendChild(s)})();\n`;
}

interface BundleChunk extends ChunkInfo {
  code?: string;
  source?: string | Uint8Array;
  viteMetadata?: { importedCss: Set<string> };
}

/**
 * Moves the style sheets of the first script's chunks (the entry excepted) into their code,
 * in their order, and out of the bundle; answers the style sheets moved.
 */
export function inlineFirstStyles(bundle: Record<string, BundleChunk>): string[] {
  const moved: string[] = [];
  for (const f of firstScriptChunks(bundle).sort()) {
    const chunk = bundle[f];
    const css = chunk?.viteMetadata?.importedCss;
    if (!chunk || chunk.isEntry || chunk.code === undefined || !css || css.size === 0) continue;
    const text = [...css]
      .map((file) => {
        const source = bundle[file]?.source;
        const sheet = typeof source === "string" ? source : new TextDecoder().decode(source);
        return rebaseUrls(sheet, file);
      })
      .join("\n");
    chunk.code = styleInjector(text) + chunk.code;
    for (const file of css) {
      delete bundle[file];
      moved.push(file);
    }
    css.clear();
  }
  return moved;
}

export function firstStylesInScript(): Plugin {
  return {
    name: "corvessa-first-styles-in-script",
    apply: "build",
    // Before the loaders' lists are written (vite's import analysis), so that no loader waits for them.
    generateBundle: {
      order: "pre",
      handler(_options, bundle) {
        inlineFirstStyles(bundle as unknown as Record<string, BundleChunk>);
      },
    },
  };
}
