import { describe, expect, it } from "vitest";
import { preloadTags } from "./preloadFirst";

describe("preloadTags", () => {
  it("asks for the chunks the entry loads at once, never for lazy ones nor the entry itself", () => {
    const tags = preloadTags({
      "assets/index.js": { type: "chunk", isEntry: true, dynamicImports: ["assets/main.js"] },
      "assets/main.js": { type: "chunk", imports: ["assets/vendor.js"], dynamicImports: ["assets/lazy.js"] },
      "assets/vendor.js": { type: "chunk" },
      "assets/lazy.js": { type: "chunk" },
      "assets/main.css": { type: "asset" },
    });
    expect(tags).toEqual(
      ["./assets/main.js", "./assets/vendor.js"].map((href) => ({
        tag: "link",
        attrs: { rel: "modulepreload", crossorigin: true, href },
        injectTo: "head",
      })),
    );
  });
});
