import { describe, expect, it } from "vitest";
import { lateModulesInFirstScript, type ChunkInfo } from "./firstScript";

const nm = (p: string) => `/src/ui/node_modules/${p}`;

describe("first script check", () => {
  const bundle = (entryImports: string[], sharedModules: string[]): Record<string, ChunkInfo> => ({
    "assets/index.js": { type: "chunk", isEntry: true, imports: entryImports, moduleIds: ["/src/ui/app/main.tsx", nm("react/index.js")] },
    "assets/shared.js": { type: "chunk", imports: [], moduleIds: sharedModules },
    "assets/mermaid.js": { type: "chunk", imports: ["assets/shared.js"], moduleIds: [nm("mermaid/dist/mermaid.core.mjs")] },
    "assets/index.css": { type: "asset" },
  });

  it.each<[string, string[], string[], string[]]>([
    ["late libraries only in chunks loaded on use", [], [nm("highlight.js/lib/core.js")], []],
    ["a late library in a chunk the entry imports", ["assets/shared.js"], [nm("highlight.js/lib/core.js")], ["assets/shared.js: " + nm("highlight.js/lib/core.js")]],
    ["a scoped package is named by scope and name", ["assets/shared.js"], [nm("@xterm/xterm/lib/xterm.mjs")], []],
    ["a nested copy counts as the package", ["assets/shared.js"], [nm("x/node_modules/jspdf/dist/jspdf.es.js")], ["assets/shared.js: " + nm("x/node_modules/jspdf/dist/jspdf.es.js")]],
  ])("%s", (_name, entryImports, shared, found) => {
    expect(lateModulesInFirstScript(bundle(entryImports, shared))).toEqual(found);
  });
});
