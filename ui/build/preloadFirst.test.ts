import { describe, expect, it } from "vitest";
import { preloadTags } from "./preloadFirst";

describe("preloadTags", () => {
  it("asks for the chunks the entry loads at once and their style sheets, never for lazy ones nor the entry itself", () => {
    const css = (...names: string[]) => ({ importedCss: new Set(names) });
    const tags = preloadTags({
      "assets/index.js": { type: "chunk", isEntry: true, dynamicImports: ["assets/main.js"] },
      "assets/main.js": { type: "chunk", imports: ["assets/vendor.js"], dynamicImports: ["assets/lazy.js"], viteMetadata: css("assets/main.css") },
      "assets/vendor.js": { type: "chunk", viteMetadata: css("assets/main.css", "assets/vendor.css") },
      "assets/lazy.js": { type: "chunk", viteMetadata: css("assets/lazy.css") },
      "assets/main.css": { type: "asset" },
    });
    expect(tags).toEqual([
      ...["./assets/main.js", "./assets/vendor.js"].map((href) => ({
        tag: "link",
        attrs: { rel: "modulepreload", crossorigin: true, href },
        injectTo: "head",
      })),
      // Sheets for another medium than the screen do not hold the first paint.
      ...["./assets/main.css", "./assets/vendor.css"].map((href) => ({
        tag: "link",
        attrs: { rel: "stylesheet", media: "print", href },
        injectTo: "head",
      })),
    ]);
  });
});
