import rough from "roughjs";
import { describe, expect, it } from "vitest";
import { buildInkSvg, excalidrawJson, inkSeed, inkSvgExport, inlineCssUrls, type FetchLike } from "./ink";
import { chooseInkLayout, parseInkScene, type InkScene } from "./scene";

const small: InkScene = {
  title: "Login",
  groups: [{ id: "srv", label: "Server" }],
  shapes: [
    { id: "user", kind: "ellipse", label: "User" },
    { id: "api", kind: "rect", label: "API", sub: "api.ts", group: "srv" },
  ],
  edges: [{ from: "user", to: "api", label: "POST" }],
};

function draw(scene: InkScene) {
  return buildInkSvg(document, rough.generator(), scene, chooseInkLayout(scene));
}

const fakeFetch =
  (files: Record<string, string>, seen: string[] = []): FetchLike =>
  async (url) => {
    seen.push(url);
    const body = files[url];
    return { ok: body !== undefined, status: body === undefined ? 404 : 200, blob: async () => new Blob([body ?? ""], { type: "font/woff2" }) };
  };

describe("inkSeed", () => {
  it("is a stable FNV-1a hash folded into 1 … 2e9", () => {
    expect(inkSeed("")).toBe(128_831_036);
    expect(inkSeed("s:api")).toBe(inkSeed("s:api"));
    expect(inkSeed("s:api")).not.toBe(inkSeed("s:apj"));
    for (const t of ["a", "e:a>b:0", "ü"]) expect(inkSeed(t)).toBeGreaterThanOrEqual(1);
  });
});

describe("inlineCssUrls", () => {
  it("inlines relative, root-relative and absolute same-origin files; leaves data: alone", async () => {
    const css =
      "@font-face{src:url(./a.woff2)}@font-face{src:url('/assets/b.woff2')}" +
      '@font-face{src:url("corvessa://localhost/assets/c.woff2")}@font-face{src:url(data:font/woff2;base64,AA==)}';
    const seen: string[] = [];
    const out = await inlineCssUrls(
      css,
      "corvessa://localhost/index.html",
      fakeFetch(
        {
          "corvessa://localhost/a.woff2": "A",
          "corvessa://localhost/assets/b.woff2": "B",
          "corvessa://localhost/assets/c.woff2": "C",
        },
        seen,
      ),
    );
    expect(seen).toHaveLength(3);
    expect(out).not.toMatch(/url\((?!"?data:)/);
    expect(out).toContain(`url("data:font/woff2;base64,${btoa("A")}")`);
    expect(out).toContain("url(data:font/woff2;base64,AA==)");
  });

  it("fails when a file cannot be fetched", async () => {
    await expect(inlineCssUrls("src:url(x.woff2)", "http://localhost/", fakeFetch({}))).rejects.toThrow(/404/);
  });
});

describe("export", () => {
  it("writes a standalone SVG of a small scene with the font inlined and no animation leftovers", async () => {
    const svg = draw(small);
    svg.classList.add("ink-svg");
    (svg.querySelector("path") as SVGPathElement).style.strokeDashoffset = "100";
    const font = await inlineCssUrls(
      "@font-face{font-family:'Caveat';src:url(/assets/caveat.woff2) format('woff2')}",
      "corvessa://localhost/",
      fakeFetch({ "corvessa://localhost/assets/caveat.woff2": "FONT" }),
    );
    const out = await inkSvgExport(svg, font);
    const doc = new DOMParser().parseFromString(out.svg, "image/svg+xml");
    const root = doc.documentElement;
    expect(root.getAttribute("width")).toBe(String(out.width));
    expect(root.firstElementChild!.tagName).toBe("style");
    expect(root.firstElementChild!.textContent).toContain(`url("data:font/woff2;base64,${btoa("FONT")}")`);
    expect(root.children[1]!.getAttribute("fill")).toBe("#0a0908");
    expect(out.svg).not.toContain("style=");
    expect(root.getAttribute("class")).toBeNull();
    const texts = [...doc.querySelectorAll("text")].map((t) => t.textContent);
    expect(texts).toEqual(expect.arrayContaining(["Login", "Server", "User", "API", "api.ts", "POST"]));
  });

  it("builds the drawing from values: markup in an answer stays text", async () => {
    const scene = parseInkScene(
      JSON.stringify({
        title: '<script>alert(1)</script>',
        shapes: [{ id: "a", label: '<img src=x onerror="alert(1)">' }, { id: "b", label: "</text><foreignObject/>" }],
        edges: [{ from: "a", to: "b", label: "<b onclick=x>" }],
      }),
    );
    const svg = draw(scene);
    expect(svg.querySelectorAll("script, img, foreignObject, b")).toHaveLength(0);
    expect([...svg.querySelectorAll("*")].every((n) => [...n.attributes].every((a) => !a.name.startsWith("on")))).toBe(true);
    expect(svg.querySelector('[data-kind="shape"] text')!.textContent).toBe('<img src=x onerror="alert(1)">');
    const out = await inkSvgExport(svg, "");
    expect(out.svg).toContain("&lt;img src=x");
    expect(out.svg).not.toContain("<img");
  });

  it("gives the same Excalidraw file twice except for the time", () => {
    const a = JSON.parse(excalidrawJson(small, 1));
    const b = JSON.parse(excalidrawJson(small, 2));
    expect(a.elements.map((e: { id: string }) => e.id)).toEqual([
      "title",
      "grp-srv",
      "grp-srv-label",
      "shape-user",
      "shape-user-text",
      "shape-api",
      "shape-api-text",
      "arrow-0",
      "arrow-0-label",
    ]);
    for (const e of b.elements) e.updated = 1;
    expect(b).toEqual(a);
    const api = a.elements.find((e: { id: string }) => e.id === "shape-api");
    expect(api.boundElements).toEqual([
      { type: "text", id: "shape-api-text" },
      { type: "arrow", id: "arrow-0" },
    ]);
    expect(a.elements.find((e: { id: string }) => e.id === "shape-api-text").text).toBe("API\napi.ts");
    expect(api.seed).toBe(inkSeed("shape-api"));
    expect(api.versionNonce).toBe((api.seed * 7) % 2_000_000_000);
  });
});
