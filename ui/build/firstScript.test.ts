import { describe, expect, it } from "vitest";
import { lateModulesInFirstScript, nonAsciiInFirstScript, type ChunkInfo } from "./firstScript";

const nm = (p: string) => `/src/ui/node_modules/${p}`;

describe("first script check", () => {
  const bundle = (entryImports: string[], sharedModules: string[], loadsAtOnce: string[] = []): Record<string, ChunkInfo> => ({
    "assets/index.js": { type: "chunk", isEntry: true, imports: entryImports, dynamicImports: loadsAtOnce, moduleIds: ["/src/ui/app/boot.ts"] },
    "assets/main.js": { type: "chunk", imports: ["assets/shared.js"], dynamicImports: ["assets/mermaid.js"], moduleIds: ["/src/ui/app/main.tsx", nm("react/index.js")] },
    "assets/shared.js": { type: "chunk", imports: [], moduleIds: sharedModules },
    "assets/mermaid.js": { type: "chunk", imports: ["assets/shared.js"], moduleIds: [nm("mermaid/dist/mermaid.core.mjs")] },
    "assets/index.css": { type: "asset" },
  });

  it.each<[string, string[], string[], string[], string[]?]>([
    ["late libraries only in chunks loaded on use", [], [nm("highlight.js/lib/core.js")], []],
    ["a late library in a chunk the entry imports", ["assets/shared.js"], [nm("highlight.js/lib/core.js")], ["assets/shared.js: " + nm("highlight.js/lib/core.js")]],
    ["a scoped package is named by scope and name", ["assets/shared.js"], [nm("@xterm/xterm/lib/xterm.mjs"), nm("@xyflow/react/dist/esm/index.js")], ["assets/shared.js: " + nm("@xterm/xterm/lib/xterm.mjs")]],
    ["a nested copy counts as the package", ["assets/shared.js"], [nm("x/node_modules/jspdf/dist/jspdf.es.js")], ["assets/shared.js: " + nm("x/node_modules/jspdf/dist/jspdf.es.js")]],
    // The entry loads the interface at once: its chunk and that chunk's imports count too, the
    // interface's own dynamic imports do not.
    ["a late library imported by the chunk the entry loads at once", [], [nm("marked/lib/marked.esm.js")], ["assets/shared.js: " + nm("marked/lib/marked.esm.js")], ["assets/main.js"]],
    ["the interface's own lazy chunks stay out", [], [], [], ["assets/main.js"]],
  ])("%s", (_name, entryImports, shared, found, loadsAtOnce) => {
    expect(lateModulesInFirstScript(bundle(entryImports, shared, loadsAtOnce))).toEqual(found);
  });
});

describe("first script in ASCII", () => {
  const bundle = (main: string, lazy: string): Record<string, ChunkInfo> => ({
    "assets/index.js": { type: "chunk", isEntry: true, imports: [], dynamicImports: ["assets/main.js"], code: "import('./main.js');" },
    "assets/main.js": { type: "chunk", imports: [], dynamicImports: ["assets/lazy.js"], code: main },
    "assets/lazy.js": { type: "chunk", imports: [], code: lazy },
  });

  it.each<[string, string, string, string[]]>([
    ["escapes only", 'const a="\\u2026";', "", []],
    ["a character the minifier could not escape", "x.replace(/\u2318\\s?/g,'')", "", ['assets/main.js: "x.replace(/\u2318\\\\s?/g,\'\')"']],
    ["a character beyond the first plane, once", 'const a="\u{1f4dd}";', "", ['assets/main.js: "const a=\\"\u{1f4dd}\\";"']],
    ["chunks loaded on use may hold any", "main();", 'const a="\u2026";', []],
  ])("%s", (_name, main, lazy, found) => {
    expect(nonAsciiInFirstScript(bundle(main, lazy))).toEqual(found);
  });
});
