// A build check: the libraries that only some cards need load on first use, so none of them
// may be in the page's first script: the entry chunk, the chunks it loads at once (its own
// dynamic imports: the small entry loads the interface after the first frame), and every chunk
// those import statically. A static import that pulls one in fails the build and names the
// chunk and the module.
//
// The first script is also ASCII throughout (the minifier writes other characters as escapes;
// what it cannot escape, a regular expression's literal character, is named): the engine keeps
// a script of Latin-1 text in one byte a character, and a single character beyond it makes the
// whole source twice the size, to decode and to parse, before the board can be drawn.

import type { Plugin } from "vite";

/** Packages that never belong in the first script. */
export const LATE_PACKAGES = [
  "mermaid",
  "highlight.js",
  "jspdf",
  "html2canvas",
  "roughjs",
  "katex",
  "cytoscape",
  "dompurify",
  "marked",
  // The terminal emulator loads beside the first render, the loop patterns' engine on first use.
  "@xterm/xterm",
  "@xterm/addon-fit",
  "@xterm/addon-unicode11",
  "@xterm/addon-web-links",
  "re2js",
] as const;

/** What the check needs of a bundle's chunk. */
export interface ChunkInfo {
  type: "chunk" | "asset";
  isEntry?: boolean;
  imports?: string[];
  dynamicImports?: string[];
  moduleIds?: string[];
  code?: string;
}

function packageOf(id: string): string | undefined {
  const at = id.lastIndexOf("/node_modules/");
  if (at < 0) return undefined;
  const rest = id.slice(at + "/node_modules/".length).split("/");
  return rest[0]?.startsWith("@") ? `${rest[0]}/${rest[1]}` : rest[0];
}

/** The chunks of the first script: the entries, what they load at once, and their static imports. */
export function firstScriptChunks(bundle: Record<string, ChunkInfo>): string[] {
  const entries = Object.keys(bundle).filter((f) => bundle[f]?.type === "chunk" && bundle[f]?.isEntry);
  const stack = [...entries, ...entries.flatMap((f) => bundle[f]?.dynamicImports ?? [])];
  const first = new Set<string>();
  while (stack.length > 0) {
    const f = stack.pop()!;
    if (first.has(f)) continue;
    first.add(f);
    for (const i of bundle[f]?.imports ?? []) stack.push(i);
  }
  return [...first];
}

/** The modules of late packages in the first script, as "chunk: module" lines. */
export function lateModulesInFirstScript(bundle: Record<string, ChunkInfo>, late: readonly string[] = LATE_PACKAGES): string[] {
  const first = firstScriptChunks(bundle);
  const found: string[] = [];
  for (const f of [...first].sort()) {
    for (const id of bundle[f]?.moduleIds ?? []) {
      const pkg = packageOf(id);
      if (pkg !== undefined && late.includes(pkg)) found.push(`${f}: ${id}`);
    }
  }
  return found;
}

/** Each character beyond ASCII in the first script's code, as "chunk: …text around it…" lines. */
export function nonAsciiInFirstScript(bundle: Record<string, ChunkInfo>): string[] {
  const found: string[] = [];
  for (const f of firstScriptChunks(bundle).sort()) {
    const code = bundle[f]?.code ?? "";
    for (const m of code.matchAll(/[^\x00-\x7f]/gu)) {
      const at = m.index ?? 0;
      found.push(`${f}: ${JSON.stringify(code.slice(Math.max(0, at - 40), at + 10))}`);
    }
  }
  return found;
}

export function firstScriptCheck(): Plugin {
  // The minifier is what writes the libraries' characters as escapes: a build left unminified
  // (to read it) is not held to ASCII.
  let minified = true;
  return {
    name: "corvessa-first-script",
    apply: "build",
    configResolved(config) {
      minified = config.build.minify !== false;
    },
    generateBundle(_options, bundle) {
      const chunks = bundle as unknown as Record<string, ChunkInfo>;
      const found = lateModulesInFirstScript(chunks);
      if (found.length > 0) {
        this.error(`libraries that load on first use are in the first script:\n  ${found.join("\n  ")}`);
      }
      const wide = minified ? nonAsciiInFirstScript(chunks) : [];
      if (wide.length > 0) {
        this.error(`characters beyond ASCII in the first script (write them as \\u escapes):\n  ${wide.join("\n  ")}`);
      }
    },
  };
}
