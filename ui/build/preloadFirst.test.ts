import { describe, expect, it } from "vitest";
import { preloadTags } from "./preloadFirst";

describe("preloadTags", () => {
  it("asks for the style sheets and chunks the entry loads at once, never for lazy ones", () => {
    const css = (...files: string[]) => ({ importedCss: new Set(files) });
    const tags = preloadTags({
      "assets/index.js": { type: "chunk", isEntry: true, dynamicImports: ["assets/main.js"] },
      "assets/main.js": { type: "chunk", imports: ["assets/vendor.js"], dynamicImports: ["assets/lazy.js"], viteMetadata: css("assets/main.css") },
      "assets/vendor.js": { type: "chunk", viteMetadata: css("assets/vendor.css") },
      "assets/lazy.js": { type: "chunk", viteMetadata: css("assets/lazy.css") },
      "assets/main.css": { type: "asset" },
    });
    expect(tags.map((t) => [t.attrs?.rel, t.attrs?.href])).toEqual([
      ["preload", "./assets/main.css"],
      ["preload", "./assets/vendor.css"],
      ["modulepreload", "./assets/main.js"],
      ["modulepreload", "./assets/vendor.js"],
    ]);
    expect(tags.every((t) => t.injectTo === "head" && t.attrs?.crossorigin === true)).toBe(true);
    expect(tags.filter((t) => t.attrs?.rel === "preload").every((t) => t.attrs?.as === "style")).toBe(true);
  });
});
