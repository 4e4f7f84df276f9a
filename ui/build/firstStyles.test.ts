import { describe, expect, it } from "vitest";
import { inlineFirstStyles, rebaseUrls, styleInjector } from "./firstStyles";

describe("the first script's style sheets", () => {
  it.each([
    ["a relative url", "a{background:url(./x.png)}", "a{background:url(./assets/x.png)}"],
    ["a quoted one", `@font-face{src:url("fonts/c.woff2")}`, `@font-face{src:url("./assets/fonts/c.woff2")}`],
    ["one that climbs", "a{b:url(../icon.svg)}", "a{b:url(./icon.svg)}"],
    ["data, absolute and fragment urls stay", "a{b:url(data:image/png;base64,AA);c:url(/x.png);d:url(#f);e:url(https://h/x)}", "a{b:url(data:image/png;base64,AA);c:url(/x.png);d:url(#f);e:url(https://h/x)}"],
  ])("%s is made relative to the page", (_name, css, out) => {
    expect(rebaseUrls(css, "assets/main.css")).toBe(out);
  });

  it("go into the code of the chunks the entry loads at once, in order, and out of the bundle; later chunks keep theirs", () => {
    const bundle = {
      "assets/index.js": { type: "chunk" as const, isEntry: true, dynamicImports: ["assets/main.js"], code: "entry();", viteMetadata: { importedCss: new Set<string>() } },
      "assets/main.js": {
        type: "chunk" as const,
        imports: ["assets/index.js"],
        dynamicImports: ["assets/lazy.js"],
        code: "main();",
        viteMetadata: { importedCss: new Set(["assets/main.css", "assets/more.css"]) },
      },
      "assets/lazy.js": { type: "chunk" as const, code: "lazy();", viteMetadata: { importedCss: new Set(["assets/lazy.css"]) } },
      "assets/main.css": { type: "asset" as const, source: ".a{x:url(./f.woff2)}" },
      "assets/more.css": { type: "asset" as const, source: new TextEncoder().encode(".b{}") },
      "assets/lazy.css": { type: "asset" as const, source: ".c{}" },
    };
    expect(inlineFirstStyles(bundle)).toEqual(["assets/main.css", "assets/more.css"]);
    expect(bundle["assets/main.js"].code).toBe(styleInjector(".a{x:url(./assets/f.woff2)}\n.b{}") + "main();");
    expect(bundle["assets/main.js"].viteMetadata.importedCss.size).toBe(0);
    expect(Object.keys(bundle).sort()).toEqual(["assets/index.js", "assets/lazy.css", "assets/lazy.js", "assets/main.js"]);
    expect(bundle["assets/lazy.js"].viteMetadata.importedCss).toEqual(new Set(["assets/lazy.css"]));
    expect(bundle["assets/index.js"].code).toBe("entry();");
  });

  it("the statement adds the sheet to the head, written in ASCII whatever the sheet holds", () => {
    const css = '.x{content:"</style>"}.y::after{content:"\u2026 \u2014 \u00d7 \u{1f4dd}"}';
    document.head.querySelectorAll("style[data-corvessa]").forEach((s) => s.remove());
    const statement = styleInjector(css);
    expect(statement).toMatch(/^[\x00-\x7f]*$/);
    new Function(statement)();
    const sheets = document.head.querySelectorAll("style[data-corvessa]");
    expect(sheets.length).toBe(1);
    expect(sheets[0]?.textContent).toBe(css);
  });
});
